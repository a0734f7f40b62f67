// Path joining and folder extraction on UTF-16 text, "/" as the only separator.
#include "utils/PathTools.h"

#include "utils/Errors.h"

namespace {
void CheckPart(const PathTools::Part& part, const char* name) {
    if (!part) throw ArgumentNullError(name);
    if (part->find(u'\0') != std::u16string::npos) throw InvalidPathError();
}

std::u16string Join(const PathTools::Part& p, const PathTools::Part& q) {
    CheckPart(p, "path1");
    CheckPart(q, "path2");
    if (p->empty()) return *q;
    if (q->empty()) return *p;
    if (q->front() == u'/') return *q;
    if (p->back() == u'/') return *p + *q;
    return *p + u"/" + *q;
}
}  // namespace

std::u16string PathTools::Combine(const std::vector<Part>& paths) {
    if (paths.empty()) return {};
    if (paths.size() == 1) return paths.front().value_or(std::u16string());
    Part joined = std::u16string();
    for (const Part& part : paths) joined = Join(joined, part);
    return *joined;
}

std::u16string PathTools::Combine(const std::vector<Part>* paths) {
    return paths ? Combine(*paths) : std::u16string();
}

std::u16string PathTools::ExtractFolder(const std::u16string& path) {
    const size_t last = path.rfind(u'/');
    if (last == std::u16string::npos) return path;
    // Writing every piece but the last back with its "/" is exactly the prefix through the last "/".
    return path.substr(0, last + 1);
}
