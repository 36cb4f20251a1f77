// Progress reports of a Converter for C#: the proxies cannot hand a managed function to the
// library's std::function, so this goes through Tessalume's plain export
// HEIC_Converter_SetProgressCallback, which takes a function pointer.
using System;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;

namespace Tessalume
{
    public static class ConverterProgress
    {
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        delegate void ProgressFunction(double value, IntPtr text);

        [DllImport("Tessalume", EntryPoint = "HEIC_Converter_SetProgressCallback")]
        static extern void SetProgressCallback(HandleRef converter, ProgressFunction function);

        // The delegate handed to the library lives as long as its converter.
        static readonly ConditionalWeakTable<Converter, ProgressFunction> functions = new ConditionalWeakTable<Converter, ProgressFunction>();

        // Calls `progress` with each report of `converter`'s conversions: a value from 0 to 1 and
        // a text (the file's name and the step). null removes it. Called on the converting thread.
        public static void SetProgress(this Converter converter, Action<double, string> progress)
        {
            if (converter == null)
                throw new ArgumentNullException("converter");
            functions.Remove(converter);
            if (progress == null)
            {
                SetProgressCallback(Converter.getCPtr(converter), null);
                return;
            }
            ProgressFunction function = (value, text) => progress(value, Utf8(text));
            functions.Add(converter, function);
            SetProgressCallback(Converter.getCPtr(converter), function);
        }

        static string Utf8(IntPtr text)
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
    }
}
