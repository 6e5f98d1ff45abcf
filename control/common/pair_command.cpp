/*
 * Builds the pair tool's command line and report path, and shapes its arguments and output for the
 * log.
 */
#include "control/common/pair_command.h"

#include "app/paths.h"

namespace portolan {

std::filesystem::path pair_output_file(const std::string& user_com, const std::string& bridge_com) {
    return app_data_dir() / ("setupc_" + user_com + "_" + bridge_com + ".log");
}

std::vector<std::string> pair_creation_args(const std::string& output_file,
                                            const std::string& user_com,
                                            const std::string& bridge_com) {
    // For COM20 and COM21 the last two arguments are PortName=COM20,EmuBR=no and
    // PortName=COM21,EmuBR=no,EmuOverrun=no; only the bridge side sets EmuOverrun.
    return {"--silent",
            "--wait",
            "20",
            "--output",
            output_file,
            "install",
            "PortName=" + user_com + ",EmuBR=no",
            "PortName=" + bridge_com + ",EmuBR=no,EmuOverrun=no"};
}

std::string stored_pair_tool(const Json& stored) {
    // The truth test comes first, so a null or otherwise false value gives "" and not its text
    // form.
    return truth(stored) ? strip(text_form(stored)) : "";
}

std::string join_args(const std::vector<std::string>& args) {
    std::string text;
    for (const std::string& arg : args) {
        // The blank goes in only once there is text before it, so joining adds no leading or
        // trailing one.
        if (!text.empty()) {
            text += ' ';
        }
        text += arg;
    }
    return text;
}

std::vector<std::string> tool_output_lines(const SetupcRunResult& run) {
    std::vector<std::string> lines;
    for (const std::string* text : {&run.stdout_text, &run.stderr_text}) {
        if (!text->empty()) {
            lines.push_back(strip(*text));
        }
    }
    return lines;
}

}  // namespace portolan
