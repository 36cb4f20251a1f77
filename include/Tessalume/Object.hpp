// The handle frame shared by every public class of Tessalume.
//
// Each class T derives from Ovrin::PIMPL::Object<T> and declares a private nested class
// T::IMPL that holds all of its state. The handle holds exactly one owning pointer to that
// state; callers never see IMPL. The members are defined inside the library and exported
// from it, so any module can create, copy, move and destroy handles.
#ifndef TESSALUME_OBJECT_HPP
#define TESSALUME_OBJECT_HPP

#include <cstddef>
#include <type_traits>
#include <utility>

#include "Export.hpp"

namespace Ovrin
{
    namespace PIMPL
    {
        template <typename T>
        class TESSALUME_EXPORT Object
        {
        private:
            // True when the argument list is a single handle of this kind: such calls are
            // copies or moves, never forwarded to an IMPL constructor.
            template <typename... Args>
            struct IsHandle : std::false_type {};
            template <typename A>
            struct IsHandle<A> : std::is_base_of<Object, typename std::decay<A>::type> {};

        protected:
            // The owning pointer to a T::IMPL. T is still incomplete where Object<T> is
            // instantiated (as T's base), so the pointer's type is named only on use.
            class StatePointer
            {
            public:
                StatePointer() = default;
                StatePointer(std::nullptr_t) {}
                template <typename IMPL>
                explicit StatePointer(IMPL* state) : state(state) {}

                // Deduced return types keep T::IMPL out of the declarations.
                auto get() const { return static_cast<typename T::IMPL*>(state); }
                auto operator->() const { return get(); }
                auto& operator*() const { return *get(); }
                explicit operator bool() const { return state != nullptr; }

            private:
                void* state = nullptr;
            };

        public:
            Object();
            Object(const Object& other);
            Object(Object&& other) noexcept;
            Object& operator=(Object other);
            virtual ~Object();

            // Passes its arguments on to an IMPL constructor. Used only inside the library.
            template <typename... Args, typename std::enable_if<!IsHandle<Args...>::value && (sizeof...(Args) > 0), int>::type = 0>
            explicit Object(Args&&... args) : impl(new typename T::IMPL(std::forward<Args>(args)...))
            {}

        protected:
            StatePointer impl;
        };
    }
}

#endif
