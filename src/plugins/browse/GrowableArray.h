// The plug-in's growable arrays (shares, playlists, songs, view arrays):
// storage grows in steps of 32 entries and shrinks back when a removal
// leaves a non-zero multiple of 32, so a share's song array is never far
// bigger than its songs.
#pragma once

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

template <typename T>
class GrowableArray {
public:
    static constexpr size_t kStep = 32;

    void Append(T value)
    {
        if (_items.size() % kStep == 0)
            _items.reserve(_items.size() + kStep);
        _items.push_back(std::move(value));
    }

    void RemoveAt(size_t index)
    {
        _items.erase(_items.begin() + static_cast<long>(index));
        if (!_items.empty() && _items.size() % kStep == 0) {
            std::vector<T> smaller;
            smaller.reserve(_items.size());
            std::move(_items.begin(), _items.end(), std::back_inserter(smaller));
            _items.swap(smaller);
        }
    }

    void Clear() { std::vector<T>().swap(_items); }

    // Replaces the entries, storage rounded up to the step.
    void Assign(std::vector<T> items)
    {
        items.reserve((items.size() + kStep - 1) / kStep * kStep);
        _items.swap(items);
    }

    const std::vector<T>& Items() const { return _items; }

    size_t Size() const { return _items.size(); }
    size_t Capacity() const { return _items.capacity(); }
    bool Empty() const { return _items.empty(); }
    T& operator[](size_t index) { return _items[index]; }
    const T& operator[](size_t index) const { return _items[index]; }
    auto begin() { return _items.begin(); }
    auto end() { return _items.end(); }
    auto begin() const { return _items.begin(); }
    auto end() const { return _items.end(); }

private:
    std::vector<T> _items;
};
