// Warnings of a conversion: each is logged as its line (Task::Log) and handed to the result of
// the conversion running on the calling thread, where its caller asked for one.
#ifndef TESSALUME_FOUNDATION_WARNINGLOG_HPP
#define TESSALUME_FOUNDATION_WARNINGLOG_HPP

#include <vector>

#include "Tessalume/Warning.hpp"

namespace HEIC
{
    namespace WarningLog
    {
        void Log(const Warning& warning);

        // While it lives, the warnings logged on the calling thread also go to `into`.
        class Collector
        {
        public:
            explicit Collector(std::vector<Warning>* into);
            ~Collector();
            Collector(const Collector&) = delete;
            Collector& operator=(const Collector&) = delete;

        private:
            std::vector<Warning>* previous;
        };
    }
}

#endif
