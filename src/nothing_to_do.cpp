// The "nothing to do" policy, written once: the tool's own conditions
// here, each platform's codes in its error_codes.h.  And the words for
// the tool's own conditions.
#include "sys_error.h"

#include "error_codes.h"

#include <algorithm>
#include <iterator>
#include <span>

namespace
{

// The tool's own conditions that leave nothing to do, whatever the platform.
constexpr unusable_code OWN_CODES[] = {
    {NOT_REGULAR.code, unusable::not_regular},
    {READ_ONLY.code, unusable::read_only},
};

// The result points into one of the two constant tables, so it stays valid after the call. Null
// means that neither table lists the code. The tool's own table is searched first.
const unusable_code *find_code(sys_error err)
{
    // The tables differ in length and so in type; as spans they have one type, and a single loop
    // can run over both.
    for (const auto &codes : {std::span<const unusable_code>(OWN_CODES),
                              std::span<const unusable_code>(UNUSABLE_CODES)})
        for (const unusable_code &c : codes)
            if (c.code == err.code)
                return &c;
    return nullptr;
}

} // namespace

bool config_unavailable(sys_error err)
{
    return find_code(err) != nullptr;
}

// Ask config_unavailable first: a code in neither table also comes back as missing, so a real
// failure would pass for an absent file.
unusable unusable_kind(sys_error err)
{
    const unusable_code *c = find_code(err);
    return c != nullptr ? c->kind : unusable::missing;
}

bool temp_not_creatable(sys_error err)
{
    // The tool's own table plays no part here, so NOT_REGULAR or READ_ONLY counts just when the
    // platform's list holds it.
    return std::find(std::begin(TEMP_REFUSED_CODES), std::end(TEMP_REFUSED_CODES), err.code) !=
           std::end(TEMP_REFUSED_CODES);
}

// The codes are case labels, so two conditions given the same number do not compile. A code
// without a case, a system code included, comes out as its number.
std::string tool_error_text(sys_error err)
{
    switch (err.code) {
    case NOT_REGULAR.code:
        return "not a regular file";
    case READ_ONLY.code:
        return "read-only";
    case NAMES_TEMP.code:
        return "is config.$$$ itself, which the update would overwrite";
    case FOREIGN_LINK.code:
        return "not following a link owned by another user";
    case CHANGED_NAME.code:
        return "kept changing while being opened";
    case CHANGED_FILE.code:
        return "changed while being read";
    case LOCKED.code:
        return "locked by another process";
    case MAGIC_LINK.code:
        return "is a link of /proc, whose text does not say where it leads";
    case NOT_OUR_COPY.code:
        return "another writer shares the directory without a shared lock";
    case TEMP_TAKEN.code:
        return "is another writer's copy: the directory is shared without a shared lock";
    case WRITTEN_MEANWHILE.code:
        return "opened for writing by another program during the rename, whose write is lost";
    case HELD.code:
        return "held open by another program";
    default:
        return "unknown condition " + std::to_string(err.code);
    }
}
