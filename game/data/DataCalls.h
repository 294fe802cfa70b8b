// What the data folder calls upward: the call tables whose entries the higher folders fill through
// InstallGameServices.
#pragma once

#include <string>

#include "game/shell/ServiceEntries.h"

namespace Game {

struct DownloadEventContext;

// What a finished text request calls in the variable store and the text escapes.
struct DownloadServiceCalls {
    // Writes received text into a string variable (the variable store's string write).
    Required<void(int variableId, const std::string& text)> WriteString;
    // Expands the text escapes of received text for the interpreter of `context`.
    Required<std::string(const std::string& text, const DownloadEventContext& context)> ExpandTextEscapes;

    // Each entry by name, for the start check.
    template <class V>
    void VisitEntries(V&& visit) {
        visit("WriteString", WriteString);
        visit("ExpandTextEscapes", ExpandTextEscapes);
    }
};
extern DownloadServiceCalls DownloadServices;

}  // namespace Game
