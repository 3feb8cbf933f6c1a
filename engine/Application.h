#pragma once

#include <memory>
#include <string>

namespace Engine {

class Window;

// The asset directory search: "Assets" next to the executable, then in the
// executable directory's parent, then in the working directory. Returns the
// canonical path of the first directory found with a trailing "/", or the
// relative "Assets/" when there is none. An empty executable directory skips
// the first two candidates.
std::string FindAssetDirectory(const std::string& executableDir, const std::string& workingDir);

// Base of a program on the engine: owns the window, the frame timer and the
// asset path, and runs the main loop around three hooks.
class Application {
public:
    // Opens the window; throws when it cannot. Prints nothing.
    Application(const std::string& title, int width, int height);
    virtual ~Application();

    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // OnStart, then frames until Close or the window asks to close, then
    // OnShutdown. Exceptions from the hooks pass through.
    void Run();
    void Close();

    Window* GetWindow() const;
    const std::string& GetAssetPath() const;
    void SetAssetPath(const std::string& path);

    // Hooks for the derived program; empty here.
    virtual void OnStart() {}
    virtual void OnUpdate(float dt) { (void)dt; }
    virtual void OnShutdown() {}

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

}  // namespace Engine
