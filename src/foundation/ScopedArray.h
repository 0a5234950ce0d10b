// The owner of a heap array (new[]), deleted with delete[] when the owner
// goes out of scope: decrypted buffers, message buffers.
#pragma once

#include <memory>

template <class T>
using ScopedArray = std::unique_ptr<T[]>;
