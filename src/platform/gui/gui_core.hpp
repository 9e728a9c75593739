#pragma once
// What a real window and the headless runner share: the ImGui context, the
// input record, fonts, textures and the command queue, and one frame's work.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/gui/fonts.hpp"
#include "platform/gui/gui.hpp"
#include "platform/gui/input_record.hpp"
#include "platform/gui/texture_service.hpp"

// Window commands and repaint requests from any thread; the GUI thread drains it.
class CommandQueue : public GuiRemote {
public:
    void send(WindowCommand command) override;
    void request_repaint() override;
    // Called after every send; cleared when the window goes.
    void set_wake(std::function<void()> wake);
    std::vector<WindowCommand> drain(bool& repaint);

private:
    std::mutex mutex_;
    std::vector<WindowCommand> commands_;
    bool repaint_ = false;
    std::function<void()> wake_;
};

struct GuiCore {
    ImGuiContext* context = nullptr;
    InputRecord input;
    FontSet fonts;
    std::shared_ptr<TextureService> textures;
    std::shared_ptr<CommandQueue> commands = std::make_shared<CommandQueue>();
    float pixels_per_point = 1;
    ImVec2 screen_size{800, 600}; // points
    double now = 0;
    double last_frame = -1;
    std::optional<PointerShape> cursor_request; // set during the frame
    PointerShape cursor = PointerShape::Default;      // resolved after the frame
    uint64_t window_layout = 0; // of the last frame's windows, for imgui_settling
};

// Makes the ImGui context over the core's font atlas; no imgui.ini, no log.
void init_imgui(GuiCore& core);
void shutdown_imgui(GuiCore& core);

// Takes the frame's share of input, feeds ImGui and calls NewFrame.
void begin_frame(GuiCore& core, double now);
// Render, then the cursor for the frame. True when another frame is needed at
// once (input left waiting).
bool end_frame(GuiCore& core);
// After end_frame: true when ImGui needs another frame to settle without new
// input: a window appeared, went, moved or changed size (hover follows the
// last frame's windows, auto-fit the last frame's content), or hides a frame
// while it measures itself.
bool imgui_settling(GuiCore& core);
