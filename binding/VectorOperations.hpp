// The operations of the vector wrappers, shared by every element type. Each one tests all of
// its arguments before it touches a vector, so a failed call leaves the vector as it was.
// Argument errors are thrown as std::out_of_range / std::invalid_argument for GuardContainer.
#ifndef TESSALINK_VECTOROPERATIONS_HPP
#define TESSALINK_VECTOROPERATIONS_HPP

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <type_traits>
#include <vector>

#include "Frame.hpp"

namespace Tessalink
{
    namespace Vectors
    {
        // index designates an element.
        inline void RequireIndex(int index, std::size_t size)
        {
            if (index < 0 || static_cast<std::size_t>(index) >= size)
                throw std::out_of_range("index");
        }

        // index designates a place to insert at; size itself appends.
        inline void RequirePosition(int index, std::size_t size)
        {
            if (index < 0 || static_cast<std::size_t>(index) > size)
                throw std::out_of_range("index");
        }

        // index and count designate a run of elements; the sum is taken without overflow.
        inline void RequireRange(int index, int count, std::size_t size)
        {
            if (index < 0)
                throw std::out_of_range("index");
            if (count < 0)
                throw std::out_of_range("count");
            const std::uint64_t end = static_cast<std::uint64_t>(index) + static_cast<std::uint64_t>(count);
            if (static_cast<std::size_t>(index) > size || end > size)
                throw std::invalid_argument("invalid range");
        }

        template <typename T>
        std::vector<T>& Of(void* vector)
        {
            return ObjectAt<std::vector<T>>(vector);
        }

        template <typename T>
        std::vector<T>* NewWithCapacity(int capacity)
        {
            if (capacity < 0)
                throw std::out_of_range("capacity");
            auto vector = std::make_unique<std::vector<T>>();
            vector->reserve(static_cast<std::size_t>(capacity));
            return vector.release();
        }

        template <typename T>
        unsigned int Size(const std::vector<T>& self)
        {
            return static_cast<unsigned int>(self.size());
        }

        template <typename T>
        unsigned int Capacity(const std::vector<T>& self)
        {
            return static_cast<unsigned int>(self.capacity());
        }

        template <typename T>
        const T& At(const std::vector<T>& self, int index)
        {
            RequireIndex(index, self.size());
            return self[static_cast<std::size_t>(index)];
        }

        template <typename T>
        void SetAt(std::vector<T>& self, int index, const T& value)
        {
            RequireIndex(index, self.size());
            self[static_cast<std::size_t>(index)] = value;
        }

        // Inserts all of values before position; values may be self. When copying an element can
        // fail (a Path runs out of memory), the copies are made first and then moved in, which
        // cannot fail: copying straight into the vector would leave it grown, with elements
        // moved out of the way and never restored.
        template <typename T>
        void InsertAll(std::vector<T>& self, std::size_t position, const std::vector<T>& values)
        {
            const auto at = self.begin() + static_cast<std::ptrdiff_t>(position);
            if (std::is_nothrow_copy_constructible<T>::value && &self != &values)
                self.insert(at, values.begin(), values.end());
            else
            {
                std::vector<T> copies(values);
                self.insert(at, std::make_move_iterator(copies.begin()), std::make_move_iterator(copies.end()));
            }
        }

        template <typename T>
        void AddRange(std::vector<T>& self, const std::vector<T>& values)
        {
            InsertAll(self, self.size(), values);
        }

        template <typename T>
        std::vector<T>* GetRange(const std::vector<T>& self, int index, int count)
        {
            RequireRange(index, count, self.size());
            const auto first = self.begin() + index;
            return new std::vector<T>(first, first + count);
        }

        template <typename T>
        void Insert(std::vector<T>& self, int index, const T& value)
        {
            RequirePosition(index, self.size());
            self.insert(self.begin() + index, value);
        }

        template <typename T>
        void InsertRange(std::vector<T>& self, int index, const std::vector<T>& values)
        {
            RequirePosition(index, self.size());
            InsertAll(self, static_cast<std::size_t>(index), values);
        }

        template <typename T>
        void RemoveAt(std::vector<T>& self, int index)
        {
            RequireIndex(index, self.size());
            self.erase(self.begin() + index);
        }

        template <typename T>
        void RemoveRange(std::vector<T>& self, int index, int count)
        {
            RequireRange(index, count, self.size());
            self.erase(self.begin() + index, self.begin() + index + count);
        }

        template <typename T>
        std::vector<T>* Repeat(const T& value, int count)
        {
            if (count < 0)
                throw std::out_of_range("count");
            return new std::vector<T>(static_cast<std::size_t>(count), value);
        }

        template <typename T>
        void Reverse(std::vector<T>& self)
        {
            std::reverse(self.begin(), self.end());
        }

        template <typename T>
        void Reverse(std::vector<T>& self, int index, int count)
        {
            RequireRange(index, count, self.size());
            std::reverse(self.begin() + index, self.begin() + index + count);
        }

        template <typename T>
        void SetRange(std::vector<T>& self, int index, const std::vector<T>& values)
        {
            if (index < 0 || static_cast<std::uint64_t>(index) + values.size() > self.size())
                throw std::out_of_range("index");
            if (&self == &values)
                return;  // only index 0 passes the test: the vector is copied onto itself
            // As in InsertAll: a copy that fails must not leave the run half overwritten.
            if (std::is_nothrow_copy_assignable<T>::value)
                std::copy(values.begin(), values.end(), self.begin() + index);
            else
            {
                std::vector<T> copies(values);
                std::move(copies.begin(), copies.end(), self.begin() + index);
            }
        }

        template <typename T>
        int IndexOf(const std::vector<T>& self, const T& value)
        {
            const auto found = std::find(self.begin(), self.end(), value);
            return found == self.end() ? -1 : static_cast<int>(found - self.begin());
        }

        template <typename T>
        int LastIndexOf(const std::vector<T>& self, const T& value)
        {
            const auto found = std::find(self.rbegin(), self.rend(), value);
            return found == self.rend() ? -1 : static_cast<int>(self.rend() - found - 1);
        }

        template <typename T>
        bool Remove(std::vector<T>& self, const T& value)
        {
            const auto found = std::find(self.begin(), self.end(), value);
            if (found == self.end())
                return false;
            self.erase(found);
            return true;
        }
    }
}

#endif
