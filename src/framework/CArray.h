// CArray: a growable array of values.
//
// Growing reserves room for more than asked: the grow step set by SetSize, or
// by default an eighth of the size, at least 4 and at most 1024 elements.
// An index outside the array throws CInvalidArgException.
#pragma once

#include <algorithm>
#include <vector>

#include "framework/CObject.h"
#include "framework/CollectionElements.h"

// A growable array of values kept in a std::vector, where every indexed access is checked and
// every growth goes through Reserve, so capacity grows by a step instead of one element at a time.
// Mutators that take an element by reference copy it before reserving or resizing, so an argument
// that refers to an element of this same array stays valid. Serialize writes a count and then the
// elements. Loading reads into a fresh vector and swaps it in only after every element has been
// read, so a throw leaves the array unchanged.
template <class TYPE, class ARG_TYPE = const TYPE&>
class CArray : public CObject {
    // std::vector<bool> stores packed bits, so GetData and ElementAt could not return TYPE
    // pointers or references into it.
    static_assert(!std::is_same_v<TYPE, bool>, "a packed bool vector has no element storage to hand out");

public:
    CArray() = default;

    int GetSize() const { return static_cast<int>(m_data.size()); }
    int GetCount() const { return GetSize(); }
    BOOL IsEmpty() const { return m_data.empty(); }
    int GetUpperBound() const { return GetSize() - 1; }
    // Elements past the old size are value-initialised.
    void SetSize(int newSize, int growBy = -1)
    {
        if (newSize < 0)
            AfxThrowInvalidArgException();
        if (growBy >= 0)
            m_nGrowBy = growBy;
        // Reserving before resizing applies the grow step. Growing a 16-element array to 17 with
        // the default step reserves max(17, 16+4) = 20.
        Reserve(static_cast<size_t>(newSize));
        m_data.resize(static_cast<size_t>(newSize));
    }
    void FreeExtra() { m_data.shrink_to_fit(); }
    // Swapping with an empty vector also frees the capacity, which clear would keep.
    void RemoveAll() { std::vector<TYPE>().swap(m_data); }

    const TYPE& GetAt(int index) const { return m_data[Checked(index)]; }
    void SetAt(int index, ARG_TYPE element) { m_data[Checked(index)] = element; }
    TYPE& ElementAt(int index) { return m_data[Checked(index)]; }
    const TYPE& ElementAt(int index) const { return m_data[Checked(index)]; }
    TYPE& operator[](int index) { return ElementAt(index); }
    const TYPE& operator[](int index) const { return GetAt(index); }
    TYPE* GetData() { return m_data.data(); }
    const TYPE* GetData() const { return m_data.data(); }

    // Grows the array as needed to hold index.
    void SetAtGrow(int index, ARG_TYPE element)
    {
        if (index < 0)
            AfxThrowInvalidArgException();
        if (index >= GetSize()) {
            // The copy is taken first because element may refer into m_data, and SetSize can
            // reallocate it.
            TYPE copy(element);
            SetSize(index + 1);
            m_data[static_cast<size_t>(index)] = std::move(copy);
            return;
        }
        m_data[static_cast<size_t>(index)] = element;
    }
    int Add(ARG_TYPE element)
    {
        // Same reason as SetAtGrow: Reserve may reallocate before push_back reads the element.
        TYPE copy(element);
        Reserve(m_data.size() + 1);
        m_data.push_back(std::move(copy));
        return GetUpperBound();
    }
    // Returns the index of the first appended element.
    int Append(const CArray& source)
    {
        const int first = GetSize();
        // The source may be this array, and inserting a vector's own range into itself is not
        // allowed, so its elements are copied first.
        const std::vector<TYPE> copy(source.m_data);
        Reserve(m_data.size() + copy.size());
        m_data.insert(m_data.end(), copy.begin(), copy.end());
        return first;
    }
    void Copy(const CArray& source)
    {
        if (&source != this)
            m_data = source.m_data;
    }
    // index may be the size (append) or beyond it (the gap is filled with
    // value-initialised elements).
    void InsertAt(int index, ARG_TYPE element, int count = 1)
    {
        if (index < 0 || count < 0)
            AfxThrowInvalidArgException();
        TYPE copy(element);
        // For a 3-element array, InsertAt(5, x, 2) first pads the array to 5 elements and then
        // inserts at 5, giving 7.
        if (index > GetSize())
            SetSize(index);
        Reserve(m_data.size() + static_cast<size_t>(count));
        m_data.insert(m_data.begin() + index, static_cast<size_t>(count), copy);
    }
    void InsertAt(int start, const CArray* source)
    {
        if (start < 0 || !source)
            AfxThrowInvalidArgException();
        const std::vector<TYPE> copy(source->m_data);
        if (start > GetSize())
            SetSize(start);
        Reserve(m_data.size() + copy.size());
        m_data.insert(m_data.begin() + start, copy.begin(), copy.end());
    }
    void RemoveAt(int index, int count = 1)
    {
        // The range [index, index+count) must lie inside the array. A count of 0 at a valid index
        // removes nothing.
        if (index < 0 || count < 0 || index + count > GetSize())
            AfxThrowInvalidArgException();
        m_data.erase(m_data.begin() + index, m_data.begin() + index + count);
    }

    // The count, then the elements.
    void Serialize(CArchive& ar) override
    {
        if (ar.IsStoring()) {
            ar.WriteCount(m_data.size());
            SerializeElements(ar, m_data.data(), m_data.size());
            return;
        }
        const size_t count = ar.ReadCount();
        // The stream must still hold count elements at their smallest stored size, so an oversized
        // count throws before the vector is allocated.
        ar.EnsureAvailable(count * MinStoredSize<TYPE>());
        std::vector<TYPE> loaded(count);
        SerializeElements(ar, loaded.data(), count);
        m_data.swap(loaded);
    }

    // Room held for elements (size included).
    int GetAllocSize() const { return static_cast<int>(m_data.capacity()); }

private:
    size_t Checked(int index) const
    {
        if (index < 0 || index >= GetSize())
            AfxThrowInvalidArgException();
        return static_cast<size_t>(index);
    }
    void Reserve(size_t needed)
    {
        if (needed <= m_data.capacity())
            return;
        // The default step is size/8 clamped to [4, 1024]. A size of 10 gives 4, 100 gives 12, and
        // 20000 gives 1024. A grow step of 0 reserves exactly what is needed.
        const size_t step =
            m_nGrowBy >= 0 ? static_cast<size_t>(m_nGrowBy) : std::clamp<size_t>(m_data.size() / 8, 4, 1024);
        m_data.reserve(std::max(needed, m_data.size() + step));
    }

    std::vector<TYPE> m_data;
    // -1 selects the default step.
    int m_nGrowBy = -1;
};
