#include "atoms.h"
#include "strings.h"

#include <windows.h>

#include <map>
#include <mutex>
#include <vector>

namespace kplatform {

namespace {

const UINT kFirstAtom = 0xC000;
const UINT kLastAtom = 0xFFFF;
const size_t kMaximumNameLength = 255;

struct AtomTable
{
    std::mutex mutex;
    std::map<std::u16string, UINT> byFoldedName;
    std::vector<std::u16string> names; // index = id - kFirstAtom
};

AtomTable &table()
{
    static AtomTable atoms;
    return atoms;
}

} // namespace

UINT registerAtomName(const std::u16string &name)
{
    if (name.empty() || name.size() > kMaximumNameLength) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const std::u16string folded = foldCase(name);
    std::lock_guard<std::mutex> lock(table().mutex);
    auto found = table().byFoldedName.find(folded);
    if (found != table().byFoldedName.end())
        return found->second;
    if (table().names.size() > kLastAtom - kFirstAtom) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    const UINT id = kFirstAtom + static_cast<UINT>(table().names.size());
    table().names.push_back(name);
    table().byFoldedName.emplace(folded, id);
    return id;
}

bool atomName(UINT id, std::u16string &name)
{
    std::lock_guard<std::mutex> lock(table().mutex);
    if (id < kFirstAtom || id - kFirstAtom >= table().names.size())
        return false;
    name = table().names[id - kFirstAtom];
    return true;
}

} // namespace kplatform
