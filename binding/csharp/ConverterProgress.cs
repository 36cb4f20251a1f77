// Progress reports of a Converter for C#, as an extension method, kept for the callers that
// use it; it is Converter.SetProgress, which a callback's exception cannot cross.
using System;

namespace Tessalume
{
    public static class ConverterProgress
    {
        /// <summary>Converter.SetProgress, as an extension method.</summary>
        public static void SetProgress(Converter converter, Action<double, string> progress)
        {
            if (converter == null)
                throw new ArgumentNullException("converter");
            converter.SetProgress(progress);
        }
    }
}
