// A pool of reusable objects of one type, shared by many threads.
//
// Objects handed out by Get stay owned by the pool: callers give them back
// with Release. Up to `poolMax` free objects are kept for reuse, so steady
// traffic allocates nothing; the object released longest ago is reused first.
// Every operation takes the pool's mutex and may be called from any thread.
#pragma once

#include <algorithm>
#include <climits>
#include <cstdint>
#include <deque>
#include <mutex>
#include <new>
#include <vector>

#include "foundation/TpnLog.h"

template <typename T>
class AllocationPool {
public:
    static constexpr uint32_t OBJECT_VALID_TAG = 0x2454dabe;

    // The pooled object with the pool's bookkeeping after it. The tag and the
    // flag let Release refuse pointers that are not live objects of a pool.
    class Object final : public T {
    public:
        Object() = default;
        virtual ~Object() = default;
        bool IsValid() const { return _validTag == OBJECT_VALID_TAG; }
        bool IsInFreePool() const { return _inFreePool; }
        static Object* From(T* object) { return static_cast<Object*>(object); }

        uint32_t _validTag = OBJECT_VALID_TAG;
        bool _inFreePool = false;
    };

    AllocationPool(int poolMax, int totalMax = INT_MAX)
        : _poolMax(static_cast<size_t>(std::max(poolMax, 0))), _totalMax(static_cast<size_t>(std::max(totalMax, 0))) {
        TPN_ASSERT(poolMax <= totalMax);
    }

    ~AllocationPool() {
        std::lock_guard<std::mutex> lock(_mutex);
        TPN_ASSERT(_objectCount == _free.size());
        for (Object* i : _free) {
            TPN_ASSERT(i);
            delete i;
        }
        _free.clear();
    }

    AllocationPool(const AllocationPool&) = delete;
    AllocationPool& operator=(const AllocationPool&) = delete;

    // One object, or null when the limit is reached or memory ran out.
    T* Get() {
        std::lock_guard<std::mutex> lock(_mutex);
        return GetLocked();
    }

    // Gives an object back and clears the caller's pointer. An object that is
    // not a live pool object is reported and left with the caller.
    void Release(T*& object) {
        std::lock_guard<std::mutex> lock(_mutex);
        ReleaseLocked(object);
    }

    // Fills the empty vector with up to `count` objects under one lock,
    // stopping at the first that cannot be had; returns how many it holds.
    // A vector that is not empty is left alone (0).
    int GetMany(int count, std::vector<T*>& objects) {
        TPN_ASSERT(objects.size() == 0);
        TPN_ASSERT(count > 0);
        if (count <= 0 || !objects.empty())
            return 0;
        objects.resize(count);
        std::lock_guard<std::mutex> lock(_mutex);
        int got = 0;
        for (; got < count; ++got) {
            objects[got] = GetLocked();
            if (objects[got] == nullptr)
                break;
        }
        objects.resize(got);
        return got;
    }

    // Releases every object of the vector under one lock and empties it.
    void ReleaseMany(std::vector<T*>& objects) {
        std::lock_guard<std::mutex> lock(_mutex);
        for (T*& object : objects)
            ReleaseLocked(object);
        objects.clear();
    }

    int GetObjectCount() const {
        std::lock_guard<std::mutex> lock(_mutex);
        return static_cast<int>(_objectCount);
    }
    // The highest number of objects that ever existed at once.
    int GetMaxObjectCount() const {
        std::lock_guard<std::mutex> lock(_mutex);
        return static_cast<int>(_maxObjectCount);
    }
    int GetFreeCount() const {
        std::lock_guard<std::mutex> lock(_mutex);
        return static_cast<int>(_free.size());
    }

private:
    T* GetLocked() {
        if (_objectCount >= _totalMax)
            return nullptr;
        if (!_free.empty()) {
            Object* object = _free.back();
            _free.pop_back();
            TPN_ASSERT(object->IsInFreePool());
            object->_inFreePool = false;
            return object;
        }
        Object* object = new (std::nothrow) Object();
        if (object == nullptr)
            return nullptr;
        ++_objectCount;
        if (_objectCount > _maxObjectCount)
            _maxObjectCount = _objectCount;
        return object;
    }

    void ReleaseLocked(T*& pointer) {
        if (pointer == nullptr)
            return;
        Object* object = Object::From(pointer);
        TPN_ASSERT(((Object *) object)->IsValid());
        TPN_ASSERT(!((Object *) object)->IsInFreePool());
        if (!object->IsValid() || object->IsInFreePool())
            return;
        if (_free.size() < _poolMax) {
            object->_inFreePool = true;
            _free.push_front(object);
        } else {
            delete object;
            --_objectCount;
        }
        pointer = nullptr;
    }

    // Counts are sizes so that they compare directly with the free list.
    const size_t _poolMax;
    const size_t _totalMax;
    mutable std::mutex _mutex;
    size_t _objectCount = 0;
    size_t _maxObjectCount = 0;
    std::deque<Object*> _free;
};
