// Ownership of Objective-C objects held by C++ objects of the backend.
//
// The macOS sources use manual reference counting, not ARC: the syntax check that runs on
// Linux compiles them against GNUstep, whose runtime headers (GCC's libobjc) do not compile
// under ARC, and code checked in one mode must be built in the same mode. So every object the
// backend keeps is held by an ObjcPtr, which retains and releases it, and every object made
// with alloc/new/copy is adopted by one at once.
#pragma once

#include <string>
#include <utility>

#include "port/macos/apple_sdk.h"

namespace zenak::platform::macos {

template <typename T>
class ObjcPtr {
public:
    ObjcPtr() = default;
    // Takes over the reference the caller owns (from alloc/init, new or copy).
    static ObjcPtr adopt(T* object) {
        ObjcPtr out;
        out.m_object = object;
        return out;
    }
    // Adds a reference of its own (an object the caller does not own).
    static ObjcPtr retain(T* object) { return adopt(static_cast<T*>([object retain])); }

    ObjcPtr(const ObjcPtr& other) : m_object(static_cast<T*>([other.m_object retain])) {}
    ObjcPtr(ObjcPtr&& other) noexcept : m_object(std::exchange(other.m_object, nil)) {}
    ObjcPtr& operator=(ObjcPtr other) noexcept {
        std::swap(m_object, other.m_object);
        return *this;
    }
    ~ObjcPtr() { [m_object release]; }

    T* get() const { return m_object; }
    explicit operator bool() const { return m_object != nil; }
    void reset() { ObjcPtr().swap(*this); }
    void swap(ObjcPtr& other) noexcept { std::swap(m_object, other.m_object); }

private:
    T* m_object = nil;
};

// An NSString of UTF-8 text, autoreleased; invalid UTF-8 gives an empty string, never nil.
inline NSString* ns_string(const std::string& text) {
    NSString* out = [[[NSString alloc] initWithBytes:text.data() length:text.size()
                                            encoding:NSUTF8StringEncoding] autorelease];
    return out ? out : @"";
}

inline std::string std_string(NSString* text) {
    const char* utf8 = text ? [text UTF8String] : nullptr;
    return utf8 ? std::string(utf8) : std::string();
}

}  // namespace zenak::platform::macos
