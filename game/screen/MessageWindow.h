// The message window: shows the text of the message command, revealed at the message speed, with pauses, the
// animated wait cursor, and the hand-back to the waiting interpreter; plus the drawing and sound calls that the
// message and choice windows share.
//
// The map scene owns one MessageWindow (ActiveMessageWindow points at it while the scene lives). The message
// command never calls the window: it fills the window state of LiveScreenSystem() (PendingMessageText, the
// waiter, MessageDelayAtCommand, ...) and the window picks it up in its next Update. Call LoadSkin once the
// system database is loaded and the graphics front end runs; then Update once per frame (after the choice
// window's) and DrawMessageWindow once per drawn frame (before the choice window's). GameFonts must be set up
// (ChooseFallbackFont) before the first message. Main thread only.
#pragma once

#include <string>
#include <vector>

#include "game/screen/FormattedText.h"
#include "game/shell/ServiceEntries.h"

namespace Game {

// The game's calls of both windows (LoadDividedGraphic, PlayDatabaseSe and ReportError by default); tests
// replace them. The windows draw with direct library calls.
struct WindowServicesRecord {
    Required<int(int columns, int rows, std::vector<int>* cells, bool quiet, std::string fileName)> LoadDividedGraphic;
    Required<void(int number)> PlayDatabaseSe;
    Required<void(const std::string& line1, const std::string& line2, const std::string& line3)> Report;

    // Each entry by name, for the start check.
    template <class V>
    void VisitEntries(V&& visit) {
        visit("LoadDividedGraphic", LoadDividedGraphic);
        visit("PlayDatabaseSe", PlayDatabaseSe);
        visit("Report", Report);
    }
};
extern WindowServicesRecord WindowServices;

class MessageWindow : public FormattedText {
public:
    MessageWindow() = default;
    // Releases the cursor graph.
    ~MessageWindow();
    MessageWindow(const MessageWindow&) = delete;
    MessageWindow& operator=(const MessageWindow&) = delete;

    // Loads the wait cursor named by the system database (type 10, data 0: file name, frame count).
    void LoadSkin();
    // Closes the window and lets the waiting interpreter go on.
    void Reset();
    // The per-frame step: opens a pending message, reveals, waits for the key and closes.
    void Update();
    // Draws the wait cursor (while waiting for a key) and the text.
    void DrawMessageWindow();

    bool open = false;
    bool waitingForKey = false;
    int cursorGraph = -1;
    bool positioned = false;
    int openDelay = 0;
    int cursorCounter = 0;
    int cursorFrames = 1;
    int cursorWidth = 0, cursorHeight = 0;
    bool cursorLoaded = false;

private:
    void Position();
};

// One frame of a window's reveal: the shown count grows by ticks per frame x reveal speed / 30 unless paused or
// waiting; a wait counter runs down by the ticks per frame.
void AdvanceWindowReveal(FormattedText& text);

// The scene's message window while the scene lives, null otherwise.
extern MessageWindow* ActiveMessageWindow;

}  // namespace Game
