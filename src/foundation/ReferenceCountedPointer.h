// A holder of one current object that several threads borrow while the
// holder may replace it.
//
// Each object carries a count: the holder's own reference plus one per
// borrower. An object replaced while still borrowed is kept in a list and
// deleted by its last borrower; an object nobody borrows is deleted as soon
// as it is replaced. Deletion happens under the holder's mutex, on the thread
// that gave up the last reference. Destroy the holder only after every
// borrower has given its object back.
#pragma once

#include <cstddef>
#include <list>
#include <utility>

#include "foundation/Mutex.h"
#include "foundation/TpnLog.h"

template <class T>
class ReferenceCountedPointer {
public:
    // A scoped borrow: acquires the current object (possibly null) and gives
    // it back at the end of the scope.
    class Reference {
    public:
        explicit Reference(ReferenceCountedPointer& holder)
            : _holder(&holder)
            , _object(holder.Acquire())
        {
        }
        ~Reference()
        {
            _holder->Release(_object);
            _object = nullptr;
        }
        Reference(const Reference&) = delete;
        Reference& operator=(const Reference&) = delete;

        T* Get() const { return _object; }
        T* operator->() const { return _object; }
        explicit operator bool() const { return _object != nullptr; }

    private:
        ReferenceCountedPointer* _holder;
        T* _object;
    };

    ReferenceCountedPointer()
        : _currentObject(nullptr, 0)
    {
    }

    ~ReferenceCountedPointer()
    {
        Set(nullptr);
        ScopedMutexLock lock(_mutex);
        TPN_ASSERT(_currentObject.first == NULL);
        TPN_ASSERT(_referencedOldObjects.empty());
    }

    ReferenceCountedPointer(const ReferenceCountedPointer&) = delete;
    ReferenceCountedPointer& operator=(const ReferenceCountedPointer&) = delete;

    // Makes `object` (or nothing) current; the holder owns it from now on.
    void Set(T* object)
    {
        ScopedMutexLock lock(_mutex);
        if (_currentObject.first != nullptr) {
            TPN_ASSERT(_currentObject.first == NULL || _currentObject.second > 0);
            TPN_ASSERT(_currentObject.second > 0);
            --_currentObject.second;
            if (_currentObject.second <= 0)
                delete _currentObject.first;
            else
                _referencedOldObjects.push_back(_currentObject);
        }
        _currentObject = std::pair<T*, int>(object, object != nullptr ? 1 : 0);
    }

    // Borrows the current object (null when there is none); give it back
    // with Release.
    T* Acquire()
    {
        ScopedMutexLock lock(_mutex);
        if (_currentObject.first == nullptr)
            return nullptr;
        TPN_ASSERT(_currentObject.first == NULL || _currentObject.second > 0);
        TPN_ASSERT(_currentObject.second > 0);
        ++_currentObject.second;
        return _currentObject.first;
    }

    void Release(T* object)
    {
        if (object == nullptr)
            return;
        ScopedMutexLock lock(_mutex);
        TPN_ASSERT((_currentObject.first == NULL) || (_currentObject.second > 0));
        if (object == _currentObject.first) {
            // The holder's own reference is never given away here.
            if (_currentObject.second < 2) {
                TPN_ASSERT(false);
                return;
            }
            --_currentObject.second;
            return;
        }
        for (auto i = _referencedOldObjects.begin(); i != _referencedOldObjects.end(); ++i) {
            TPN_ASSERT(i->first != NULL);
            TPN_ASSERT(i->second > 0);
            if (i->first != object)
                continue;
            if (--i->second <= 0) {
                delete i->first;
                _referencedOldObjects.erase(i);
            }
            return;
        }
        TPN_ASSERT(false);
    }

private:
    Mutex _mutex;
    std::pair<T*, int> _currentObject;
    std::list<std::pair<T*, int>> _referencedOldObjects;
};
