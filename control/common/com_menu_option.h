// One entry of the COM chooser: the COM name it selects, the text it shows, whether it may be
// picked, and the annotation that reaches the user only inside the label. A plain record, so the
// rules that build the entries need no toolkit.
#pragma once

#include <optional>
#include <string>

namespace portolan {

// A missing label shows the value; a disabled entry is greyed and cannot be picked.
struct ComMenuOption {
    std::string value;
    std::optional<std::string> label;
    bool enabled = true;
    std::string note;

    bool operator==(const ComMenuOption&) const = default;
};

}  // namespace portolan
