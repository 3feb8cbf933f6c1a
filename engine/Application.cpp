/*
 * Sets up a program's window, timer and asset path, then drives its frame loop. The constructor
 * chooses an asset directory from the executable's and the working directory and hands it to both
 * renderers before Renderer::Init runs. Run repeats timing, event polling, OnUpdate and the buffer
 * swap until the running flag drops or the window asks to close. Paths travel as UTF-8 strings and
 * become filesystem paths only for lookups.
 */
#include "engine/Application.h"

#include "engine/Renderer.h"
#include "engine/Timer.h"
#include "engine/UIRenderer.h"
#include "engine/Window.h"
#include "platform/ExecutablePath.h"

#include <filesystem>
#include <system_error>

namespace Engine {

namespace fs = std::filesystem;

struct Application::Impl {
    std::unique_ptr<Window> window;
    std::unique_ptr<Timer> timer;
    bool running = false;
    std::string assetPath = "Assets/";
};

namespace {

// Copies the UTF-8 bytes one by one, since char8_t strings do not convert to std::string
// implicitly.
std::string ToUtf8(const fs::path& p) {
    const std::u8string s = p.u8string();
    return std::string(s.begin(), s.end());
}

fs::path FromUtf8(const std::string& s) { return fs::path(std::u8string(s.begin(), s.end())); }

// Yields an empty string on failure, as the error_code overload reports through ec instead of
// throwing.
std::string WorkingDirectory() {
    std::error_code ec;
    const fs::path cwd = fs::current_path(ec);
    return ec ? std::string() : ToUtf8(cwd);
}

std::string ExecutableDirectory() {
    std::string exe;
    if (!Platform::GetExecutablePath(exe)) {
        return WorkingDirectory();
    }
    return ToUtf8(FromUtf8(exe).parent_path());
}

}  // namespace

// Canonical form of `path` with a trailing "/" when it is a directory;
// empty text otherwise. Never throws.
static std::string ExistsDir(const fs::path& path) {
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (ec || !fs::exists(status)) {
        return {};
    }
    if (!fs::is_directory(path, ec) || ec) {
        return {};
    }
    const fs::path canonical = fs::weakly_canonical(path, ec);
    if (ec) {
        return {};
    }
    return ToUtf8(canonical) + "/";
}

// An empty workingDir still works: the last candidate is then the relative "Assets", which
// resolves against the current directory. For "/opt/game/bin" the first two candidates are
// "/opt/game/bin/Assets" and "/opt/game/Assets".
std::string FindAssetDirectory(const std::string& executableDir, const std::string& workingDir) {
    std::string result;
    if (!executableDir.empty()) {
        const fs::path exeDir = FromUtf8(executableDir);
        result = ExistsDir(exeDir / "Assets");
        if (result.empty()) {
            result = ExistsDir(exeDir.parent_path() / "Assets");
        }
    }
    if (result.empty()) {
        result = ExistsDir(FromUtf8(workingDir) / "Assets");
    }
    if (result.empty()) {
        result = "Assets/";
    }
    return result;
}

Application::Application(const std::string& title, int width, int height) : impl(std::make_unique<Impl>()) {
    impl->window = Window::Create(WindowProps{title, width, height});
    impl->timer = std::make_unique<Timer>();
    impl->assetPath = FindAssetDirectory(ExecutableDirectory(), WorkingDirectory());
    Renderer::SetAssetPath(impl->assetPath);
    UIRenderer::SetAssetPath(impl->assetPath);
    Renderer::Init();
}

// The renderer shuts down first, while the window held by impl still exists.
Application::~Application() {
    Renderer::Shutdown();
    impl.reset();
}

// The timer is reset after OnStart, just before the first frame. If a hook throws, OnShutdown is
// not reached.
void Application::Run() {
    OnStart();
    impl->running = true;
    impl->timer->Reset();
    for (;;) {
        if (!impl->running) break;
        if (impl->window->ShouldClose()) break;
        const float dt = impl->timer->GetDeltaTime();
        impl->window->PollEvents();
        OnUpdate(dt);
        impl->window->SwapBuffers();
    }
    OnShutdown();
}

// Only clears the flag: a frame that calls this from OnUpdate still swaps its buffers before the
// loop ends.
void Application::Close() { impl->running = false; }

Window* Application::GetWindow() const { return impl->window.get(); }

const std::string& Application::GetAssetPath() const { return impl->assetPath; }

// Keeps the stored path and both renderers' paths in step.
void Application::SetAssetPath(const std::string& path) {
    impl->assetPath = path;
    Renderer::SetAssetPath(path);
    UIRenderer::SetAssetPath(path);
}

}  // namespace Engine
