#include "access/access_check.h"

namespace zenak {

std::string access_refused_text(std::string_view command) {
    std::string text = "Command ";
    text += command;
    text += " not allowed by ACL";
    return text;
}

}  // namespace zenak
