// Definitions of the handle frame, for the library's own sources only. A class's source file
// defines its IMPL, includes this header and instantiates the frame with
// TESSALUME_DEFINE_HANDLE(Class). Every IMPL must be default-constructible (the frame's
// default constructor is exported for every class) and copy-constructible (its copy rule).
#ifndef TESSALUME_FOUNDATION_PIMPL_HPP
#define TESSALUME_FOUNDATION_PIMPL_HPP

#include <utility>

#include "Tessalume/Object.hpp"

namespace Ovrin
{
    namespace PIMPL
    {
        template <typename T>
        Object<T>::Object() : impl(new typename T::IMPL())
        {}

        template <typename T>
        Object<T>::Object(const Object& other) : impl(new typename T::IMPL(*other.impl))
        {}

        template <typename T>
        Object<T>::Object(Object&& other) noexcept : impl(other.impl)
        {
            other.impl = nullptr;
        }

        template <typename T>
        Object<T>& Object<T>::operator=(Object other)
        {
            std::swap(impl, other.impl);
            return *this;
        }

        template <typename T>
        Object<T>::~Object()
        {
            delete impl.get();
        }
    }
}

// The copy, move, assignment and destructor members of a public class, and the exported
// instantiation of its handle frame. The copy assignment builds the new state first, so a
// copy that fails leaves the target untouched.
#define TESSALUME_DEFINE_HANDLE(Class)                                                        \
    template class Ovrin::PIMPL::Object<HEIC::Class>;                                          \
    namespace HEIC                                                                             \
    {                                                                                          \
        Class::Class(const Class& other) : Ovrin::PIMPL::Object<Class>(static_cast<const Ovrin::PIMPL::Object<Class>&>(other)) {} \
        Class::Class(Class&& other) noexcept : Ovrin::PIMPL::Object<Class>(static_cast<Ovrin::PIMPL::Object<Class>&&>(other)) {} \
        Class& Class::operator=(const Class& other)                                            \
        {                                                                                      \
            Ovrin::PIMPL::Object<Class>::operator=(Ovrin::PIMPL::Object<Class>(static_cast<const Ovrin::PIMPL::Object<Class>&>(other))); \
            return *this;                                                                      \
        }                                                                                      \
        Class& Class::operator=(Class&& other) noexcept                                        \
        {                                                                                      \
            std::swap(impl, other.impl);                                                       \
            return *this;                                                                      \
        }                                                                                      \
        Class::~Class() = default;                                                             \
    }

#endif
