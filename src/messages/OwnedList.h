// Copying of the optional lists that message classes own through a pointer
// (null: the list is absent). A present list is copied into a new list of
// the target; an absent one stays absent.
#pragma once
#include <stdsoap2.h>

#include <vector>

template <class T>
std::vector<T>* copyOwnedList(const std::vector<T>* source) {
    return source != nullptr ? new std::vector<T>(*source) : nullptr;
}

template <class T>
void assignOwnedList(std::vector<T>*& target, const std::vector<T>* source) {
    std::vector<T>* copy = copyOwnedList(source);
    delete target;
    target = copy;
}

// A list the reader allocated is recorded in its context, which would free
// it with the context; the message that holds it takes it over instead.
template <class T>
void adoptReadList(struct soap* context, std::vector<T>* list) {
    if (list != nullptr) {
        soap_unlink(context, list);
    }
}
