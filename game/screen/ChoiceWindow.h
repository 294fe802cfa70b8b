// The choice window: shows the choices of the choices command in a nine-slice frame with a pulsing cursor,
// takes the keys and the mouse, and writes the answer into the waiting interpreter's branch case.
//
// The map scene owns one ChoiceWindow (ActiveChoiceWindow points at it while the scene lives). The choices
// command fills the window state of LiveScreenSystem() (PendingChoiceText, ChoiceCount, ChoiceCancelIndex,
// ChoiceSideExits, ChoiceWaiter, ChoiceBranchIndent); the window opens in its next Update. Call
// LoadChoiceCursor once the system database is loaded and the graphics front end runs; then Update once per
// frame before MessageWindow::Update, and Draw once per drawn frame after DrawMessageWindow. Main thread only.
#pragma once

#include <vector>

#include "game/screen/FormattedText.h"

namespace Game {

class ChoiceWindow : public FormattedText {
public:
    ChoiceWindow();  // the text is in choice mode: one line per choice
    // Releases the images.
    ~ChoiceWindow();
    ChoiceWindow(const ChoiceWindow&) = delete;
    ChoiceWindow& operator=(const ChoiceWindow&) = delete;

    // Loads the frame (type 10, data 1) and the cursor (type 10, data 2, with its frame count).
    void LoadChoiceCursor();
    // Releases every graph of both images.
    void ReleaseImages();
    // Closes the window and hands cursor + 2 to the waiting interpreter.
    void Reset();
    // Takes the pending choices: cursor, layout, size (called by Update).
    void Open();
    // The per-frame step.
    void Update();
    // Draws the frame, the cursor and the text.
    void Draw();

    // The cursor box of choice `index` (game pixels); false when the choice has no line.
    bool CursorBox(int index, int& left, int& top, int& right, int& bottom) const;

    bool fadeOn = false;
    bool open = false;
    std::vector<int> frameCells;   // whole graph, then the 3 x 3 cells
    std::vector<int> cursorCells;  // whole graph, then 3 columns x (3 x cursorFrames) rows
    int frameCellWidth = 0, cursorCellWidth = 0, frameCellHeight = 0, cursorCellHeight = 0;
    int cursorFrames = 1;
    int cursorCounter = 0;
    int cursorGraph = -1;
    int alpha = 0;
    int brightnessCounter = 0;
    int brightness = 0;
    int cursor = 0;
    bool active = false;
    int boxX = 0, boxY = 0;  // top-left of the text, game pixels
    int width = 0, height = 0;
    int openDelay = 0;
    bool frameLoaded = false, cursorLoaded = false;

private:
    void DrawNineSlice(const std::vector<int>& cells, int first, int cw, int ch, int left, int top, int right,
                       int bottom) const;
    int StepCursor(int from, int step) const;
    bool LineEmpty(int index) const;
};

// The scene's choice window while the scene lives, null otherwise.
extern ChoiceWindow* ActiveChoiceWindow;

// Closes the scene's message and choice windows (a stopped script's windows), releasing their waiters.
void ResetMessageWindows();

// Fills the frame step's window slots, the player's window check and the readers of system variables 12 and 20
// with the scene's windows.
void InstallWindowCalls();

}  // namespace Game
