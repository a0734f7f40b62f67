// Type naming and the duplicate warning shared by every SingletonMB<T>; kept out of the header
// so the demangler and the exact warning text live in one place.
#include "template/SingletonMB.h"

#include <cstdlib>
#include <memory>

#if defined(__GNUG__) || defined(__clang__)
#include <cxxabi.h>
#endif

namespace templ {

std::string SimpleTypeName(const std::type_info& type) {
    std::string full = type.name();
#if defined(__GNUG__) || defined(__clang__)
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                     std::free);
    if (status == 0 && demangled) full = demangled.get();
#endif
    // Cut at the last "::" outside template arguments.
    int depth = 0;
    size_t start = 0;
    for (size_t i = 0; i < full.size(); ++i) {
        const char c = full[i];
        if (c == '<') ++depth;
        else if (c == '>') --depth;
        else if (depth == 0 && c == ':' && i + 1 < full.size() && full[i + 1] == ':') {
            start = i + 2;
            ++i;
        }
    }
    return full.substr(start);
}

void WarnDuplicateManagers(const std::string& simpleName) {
    engine::Log::Warning("Il y a plusieurs managers du meme type sur la scène : " + simpleName);
}

}  // namespace templ
