// The copy of config.dat: most lines pass through as views of the read
// buffer; only a selected line is copied out to be edited.
#include "config_copy.h"

#include "line_rules.h"

#include <string>
#include <utility>

copy_status copy_config(byte_source from, byte_sink to, std::string_view key,
                        std::string_view value, copy_counts &counts)
{
    dos_reader in(std::move(from));
    dos_writer out(std::move(to));
    // A key outside the table changes no line, whatever it selects.
    const config_key *rule = find_key(key);
    text_line line;
    std::string edited;
    for (;;) {
        switch (read_line(in, line)) {
        case read_status::failed:
            return copy_status::read_failed;
        case read_status::end:
            counts.ctrl_z = in.ctrl_z;
            return flush_text(out) ? copy_status::copied : copy_status::write_failed;
        case read_status::line:
            break;
        }
        if (rule != nullptr && selects(line.text, key)) {
            edited.assign(line.text);
            if (apply_key_rule(*rule, edited, value) == line_outcome::abandon_run)
                return copy_status::abandoned;
            ++counts.selected;
            counts.changed += edited != line.text;
            line.text = edited;
        }
        if (!write_line(out, line))
            return copy_status::write_failed;
    }
}
