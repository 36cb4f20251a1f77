// The exports behind the hand-written overloads, and the guard that keeps a managed
// callback's exception on the managed side of every call.
using System;
using System.Runtime.InteropServices;

namespace Tessalume
{
    internal static class NativeAdditions
    {
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        internal delegate void BytesReceiver(IntPtr data, ulong size);
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        internal delegate void WarningReceiver(int code, IntPtr text);
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        internal delegate int ProgressFunction(double value, IntPtr text);

        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        internal delegate void Work();
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        internal delegate void LogReceiver(IntPtr line);

        [DllImport("Tessalink", EntryPoint = "CSharp_RunWithLog")]
        internal static extern void RunWithLog(Work work, LogReceiver log);

        [DllImport("Tessalink", EntryPoint = "CSharp_new_File_FromBytes")]
        internal static extern IntPtr NewFileFromBytes(byte[] data, ulong size, HandleRef options);

        [DllImport("Tessalink", EntryPoint = "CSharp_Converter_ConvertBytes")]
        internal static extern void ConvertBytes(HandleRef converter, byte[] data, ulong size, int format, uint quality, uint keepEXIF,
                                                 uint thumbnail, BytesReceiver receive, WarningReceiver warning);

        [DllImport("Tessalink", EntryPoint = "CSharp_Converter_ConvertWithWarnings")]
        internal static extern void ConvertWithWarnings(HandleRef converter, HandleRef input, HandleRef output, int format, uint quality,
                                                        uint keepEXIF, uint thumbnail, WarningReceiver warning);

        [DllImport("Tessalink", EntryPoint = "CSharp_Converter_SetProgressFunction")]
        internal static extern void SetProgressFunction(HandleRef converter, ProgressFunction function);

        [DllImport("Tessalink", EntryPoint = "CSharp_Path_GetCreationTimeSeconds")]
        internal static extern long GetCreationTimeSeconds(HandleRef path);
        [DllImport("Tessalink", EntryPoint = "CSharp_Path_GetModificationTimeSeconds")]
        internal static extern long GetModificationTimeSeconds(HandleRef path);
        [DllImport("Tessalink", EntryPoint = "CSharp_Path_SetCreationTimeSeconds")]
        internal static extern void SetCreationTimeSeconds(HandleRef path, long seconds);
        [DllImport("Tessalink", EntryPoint = "CSharp_Path_SetModificationTimeSeconds")]
        internal static extern void SetModificationTimeSeconds(HandleRef path, long seconds);

        internal static string Utf8(IntPtr text)
        {
            if (text == IntPtr.Zero)
                return null;
            int length = 0;
            while (Marshal.ReadByte(text, length) != 0)
                ++length;
            byte[] bytes = new byte[length];
            Marshal.Copy(text, bytes, 0, length);
            return System.Text.Encoding.UTF8.GetString(bytes);
        }

        // Runs a managed callback called from the library: what it throws is kept for the call
        // to throw once it has returned (as the inner exception of the library's failure, if
        // one follows) and never unwinds through the library. False when it threw.
        internal static bool Callback(Action body)
        {
            try
            {
                body();
                return true;
            }
            catch (Exception e)
            {
                if (!HEICPINVOKE.SWIGPendingException.Pending)
                    HEICPINVOKE.SWIGPendingException.Set(e);
                return false;
            }
        }

        // Runs `call` (which throws its own failures) where the library's log lines reach `log`:
        // on a worker of the library's, whose failure or delegate's exception comes back here.
        internal static void Logged(Action call, Action<string> log)
        {
            if (log == null)
            {
                call();
                return;
            }
            Exception failure = null;
            Exception logFailure = null;
            Work work = () => {
                try
                {
                    call();
                }
                catch (Exception e)
                {
                    failure = e;
                }
            };
            LogReceiver receive = line => {
                try
                {
                    log(Utf8(line));
                }
                catch (Exception e)
                {
                    if (logFailure == null)
                        logFailure = e;
                }
            };
            RunWithLog(work, receive);
            GC.KeepAlive(work);
            GC.KeepAlive(receive);
            ThrowPending();
            if (failure != null)
                throw failure;
            if (logFailure != null)
                throw new ConversionCancelledException("A callback threw: " + logFailure.Message, null, logFailure);
        }

        // After a call: the library's failure as it was reported, or a callback's exception,
        // which did not stop the call, as ConversionCancelledException around it.
        internal static void ThrowPending()
        {
            if (!HEICPINVOKE.SWIGPendingException.Pending)
                return;
            Exception e = HEICPINVOKE.SWIGPendingException.Retrieve();
            if (e is TessalumeException || e is ArgumentException || e is ObjectDisposedException || e is OutOfMemoryException)
                throw e;
            throw new ConversionCancelledException("A callback threw: " + e.Message, null, e);
        }
    }
}
