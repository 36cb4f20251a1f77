// Changes made to a built file's bytes, in the fields that the writer always keeps consistent:
// a box's size, an entry count, a full box's version. The rest of the file stays as built, so
// the readers meet one inconsistent field in an otherwise sound file.
#ifndef TESSALUME_FUZZ_BOXFIELDMUTATIONS_HPP
#define TESSALUME_FUZZ_BOXFIELDMUTATIONS_HPP

#include "support/HEICWriter.hpp"

#include "MutationRandom.hpp"

namespace BoxFieldMutations
{
    // False when the bytes hold no box.
    bool MutateBuiltFile(TessalumeTest::Bytes& file, MutationRandom& random);
}

#endif
