// Frees a working buffer as soon as the next stage no longer needs it: clear() would keep its
// memory.
#ifndef TESSALUME_FOUNDATION_RELEASE_HPP
#define TESSALUME_FOUNDATION_RELEASE_HPP

namespace HEIC
{
    template <typename T>
    void Release(T& buffer)
    {
        T().swap(buffer);
    }
}

#endif
