// Converts the file named by the first argument to the JPEG named by the second.
#include <iostream>

#include <Tessalume.hpp>

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    try
    {
        HEIC::Converter converter;
        converter.Convert(HEIC::Path(argv[1]), HEIC::Path(argv[2]), HEIC::Converter::OutputFormat::JPEG, 90, false);
    }
    catch (const std::exception& e)
    {
        std::cerr << e.what() << '\n';
        return 1;
    }
    return 0;
}
