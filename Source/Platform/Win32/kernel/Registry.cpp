// The registry stand-in: the keys and string values that the stand-ins add, opened and read by name.
#include "Platform/Win32/kernel/Registry.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Platform/Win32/kernel/Modules.h"

namespace Win32 {

// Each RegOpenKeyExW allocates one of these; RegCloseKey deletes it. It points into the tree,
// where nodes are never removed.
struct RegistryKeyHandle {
    struct Node* node;
};

// Children are held by unique_ptr, so a node's address survives the reallocation of its parent's
// vector and open handles keep pointing at it.
struct Node {
    std::u16string name;
    std::vector<std::unique_ptr<Node>> children;
    std::vector<std::pair<std::u16string, std::u16string>> values;
};

namespace {

std::mutex& TreeLock() {
    static std::mutex lock;
    return lock;
}
// Root 0 stands for HKEY_CLASSES_ROOT and root 1 for HKEY_LOCAL_MACHINE.
Node& Root(int which) {
    static Node roots[2];
    return roots[which];
}

// Folds only ASCII A to Z, so names match without regard to ASCII case.
char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

bool SameName(const std::u16string& a, const char16_t* b, std::size_t length) {
    if (a.size() != length) return false;
    for (std::size_t i = 0; i < length; ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

// The two supported predefined keys map to roots. Any other value in the predefined range, or
// null, gives null; everything else is taken to be a RegistryKeyHandle.
Node* NodeOf(HKEY key) {
    if (key == HKEY_CLASSES_ROOT) return &Root(0);
    if (key == HKEY_LOCAL_MACHINE) return &Root(1);
    const auto value = reinterpret_cast<std::uintptr_t>(key);
    if (!key || (value >= 0x80000000u && value <= 0x800000FFu)) return nullptr;  // another predefined key
    return key->node;
}

// The node under `from` at `path`; with `create` the missing keys are made. Tree lock held.
Node* Walk(Node* from, const char16_t* path, bool create) {
    // A null or empty path yields `from` itself.
    Node* node = from;
    const char16_t* p = path ? path : u"";
    while (*p) {
        while (*p == u'\\') ++p;
        const char16_t* end = p;
        while (*end && *end != u'\\') ++end;
        // Reached only when separators ran to the end, so a trailing "\" ends the walk. For
        // example, "\Software\\Foo\" walks to "Software", then "Foo".
        if (end == p) break;
        Node* next = nullptr;
        for (auto& child : node->children)
            if (SameName(child->name, p, static_cast<std::size_t>(end - p))) next = child.get();
        if (!next) {
            if (!create) return nullptr;
            node->children.push_back(std::make_unique<Node>());
            next = node->children.back().get();
            next->name.assign(p, end);
        }
        node = next;
        p = end;
    }
    return node;
}

}  // namespace

// Creates the whole key path. A null `data` stops after that, so an entry can register a bare key.
RegistryEntry::RegistryEntry(HKEY root, const char16_t* path, const char16_t* name, const char16_t* data) {
    std::lock_guard<std::mutex> hold(TreeLock());
    Node* node = Walk(NodeOf(root), path, true);
    if (!data) return;
    // A null name stands for the key's default value, stored under the empty name.
    const std::u16string valueName = name ? name : u"";
    // Registering the same value name again, in any ASCII case, replaces the data but keeps the
    // spelling registered first.
    for (auto& value : node->values) {
        if (SameName(value.first, valueName.c_str(), valueName.size())) {
            value.second = data;
            return;
        }
    }
    node->values.emplace_back(valueName, data);
}

// *out is cleared first, so it is null on every failure.
LONG RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD, REGSAM, HKEY* out) {
    if (!out) return static_cast<LONG>(ERROR_INVALID_PARAMETER);
    *out = nullptr;
    Node* from = NodeOf(key);
    if (!from) return static_cast<LONG>(ERROR_INVALID_HANDLE);
    std::lock_guard<std::mutex> hold(TreeLock());
    Node* node = Walk(from, subKey, false);
    if (!node) return static_cast<LONG>(ERROR_FILE_NOT_FOUND);
    *out = new RegistryKeyHandle{node};
    return static_cast<LONG>(ERROR_SUCCESS);
}

LONG RegOpenKeyW(HKEY key, LPCWSTR subKey, HKEY* out) { return RegOpenKeyExW(key, subKey, 0, KEY_READ, out); }

// Children are listed in the order they were created.
LONG RegEnumKeyW(HKEY key, DWORD index, LPWSTR name, DWORD nameCharacters) {
    Node* node = NodeOf(key);
    if (!node) return static_cast<LONG>(ERROR_INVALID_HANDLE);
    if (!name) return static_cast<LONG>(ERROR_INVALID_PARAMETER);
    std::lock_guard<std::mutex> hold(TreeLock());
    if (index >= node->children.size()) return static_cast<LONG>(ERROR_NO_MORE_ITEMS);
    const std::u16string& childName = node->children[index]->name;
    // The buffer size counts the terminator: "Foo" needs 4 characters.
    if (childName.size() + 1 > nameCharacters) return static_cast<LONG>(ERROR_MORE_DATA);
    std::memcpy(name, childName.c_str(), (childName.size() + 1) * sizeof(char16_t));
    return static_cast<LONG>(ERROR_SUCCESS);
}

// The third argument is ignored. Every value is reported as REG_SZ.
LONG RegQueryValueExW(HKEY key, LPCWSTR valueName, DWORD*, DWORD* type, BYTE* data, DWORD* dataBytes) {
    Node* node = NodeOf(key);
    if (!node) return static_cast<LONG>(ERROR_INVALID_HANDLE);
    if (data && !dataBytes) return static_cast<LONG>(ERROR_INVALID_PARAMETER);
    const std::u16string wanted = valueName ? valueName : u"";
    std::lock_guard<std::mutex> hold(TreeLock());
    for (const auto& value : node->values) {
        if (!SameName(value.first, wanted.c_str(), wanted.size())) continue;
        // The size includes the terminator: "abc" needs 8 bytes.
        const DWORD bytes = static_cast<DWORD>((value.second.size() + 1) * sizeof(char16_t));
        if (type) *type = REG_SZ;
        if (!dataBytes) return static_cast<LONG>(ERROR_SUCCESS);
        const DWORD room = *dataBytes;
        *dataBytes = bytes;
        // With a null data buffer the call only reports the size needed.
        if (!data) return static_cast<LONG>(ERROR_SUCCESS);
        // *dataBytes already holds the needed size when the buffer is too small.
        if (room < bytes) return static_cast<LONG>(ERROR_MORE_DATA);
        std::memcpy(data, value.second.c_str(), bytes);
        return static_cast<LONG>(ERROR_SUCCESS);
    }
    return static_cast<LONG>(ERROR_FILE_NOT_FOUND);
}

LONG RegCloseKey(HKEY key) {
    // Null and the two root keys are not allocations, so nothing is deleted and success is
    // reported.
    if (!key || NodeOf(key) == &Root(0) || NodeOf(key) == &Root(1)) return static_cast<LONG>(ERROR_SUCCESS);
    if (!NodeOf(key)) return static_cast<LONG>(ERROR_INVALID_HANDLE);
    delete key;
    return static_cast<LONG>(ERROR_SUCCESS);
}

// Adds these functions to advapi32.dll's table alongside any other registrations for that module.
static ModuleExports s_advapi32Registry{"advapi32.dll",
                                        {WIN32_EXPORT(RegOpenKeyW), WIN32_EXPORT(RegOpenKeyExW),
                                         WIN32_EXPORT(RegEnumKeyW), WIN32_EXPORT(RegQueryValueExW),
                                         WIN32_EXPORT(RegCloseKey)}};

}  // namespace Win32
