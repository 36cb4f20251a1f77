// Converts the file named by the first argument to the JPEG named by the second; exits with
// 3 where the input does not exist.
#include <iostream>

#include <ISOBMFF/ISOBMFF.hpp>
#include <Tessalume.hpp>

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    try
    {
        HEIC::Converter converter;
        converter.Convert(HEIC::Path(argv[1]), HEIC::Path(argv[2]), HEIC::Converter::OutputFormat::JPEG, 90, false);
        // The box parser's headers, installed under Boxmoor/, are found by the same flags.
        ISOBMFF::Parser parser;
        parser.Parse(argv[1]);
        if (!parser.GetFile())
            return 1;
    }
    catch (const HEIC::Error& e)
    {
        // The library's error type is caught as itself outside the library: 3 for a missing input.
        std::cerr << e.what() << " (" << HEIC::ErrorCodeName(e.Code()) << ")\n";
        return e.Code() == HEIC::ErrorCode::FileNotFound ? 3 : 1;
    }
    catch (const std::exception& e)
    {
        std::cerr << e.what() << '\n';
        return 1;
    }
    return 0;
}
