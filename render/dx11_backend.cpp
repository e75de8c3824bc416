// Windows only: Direct3D 11, for machines whose OpenGL driver gives no usable context.
#include "render/dx11_backend.h"

#include <d3d11.h>

#include <cstdint>
#include <iterator>
#include <memory>
#include <utility>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#define GLFW_EXPOSE_NATIVE_WIN32
#include <GLFW/glfw3native.h>
#include <backends/imgui_impl_dx11.h>
#include <backends/imgui_impl_glfw.h>
#include <imgui.h>

namespace render {
namespace {

// Drops one COM reference and nulls the pointer, so a repeated call does nothing.
template <typename T>
void release(T*& object) {
    if (object == nullptr) return;
    object->Release();
    object = nullptr;
}

// Owns the device, context, swap chain and target view, but not the window. Setup is in init,
// which can fail, and the destructor copes with any stage of it because unset pointers are null.
class DX11Backend final : public IBackend {
  public:
    explicit DX11Backend(GLFWwindow* window) : window_(window) {}

    // Does not stop the ImGui bindings; shutdown does that and comes first.
    ~DX11Backend() override {
        release(target_);
        release(swapChain_);
        release(context_);
        release(device_);
    }

    DX11Backend(const DX11Backend&) = delete;
    DX11Backend& operator=(const DX11Backend&) = delete;

    // False when no device, swap chain or target view could be made, or the bindings refused.
    bool init() {
        hwnd_ = glfwGetWin32Window(window_);
        if (hwnd_ == nullptr) return false;
        // The size is needed by createDevice and is the one render later compares against.
        glfwGetFramebufferSize(window_, &width_, &height_);
        if (!createDevice()) return false;
        createTarget();
        if (target_ == nullptr) return false;
        if (!ImGui_ImplGlfw_InitForOther(window_, true)) return false;
        if (!ImGui_ImplDX11_Init(device_, context_)) {
            // The GLFW binding has installed its callbacks by now, so it is undone before the
            // caller destroys the window.
            ImGui_ImplGlfw_Shutdown();
            return false;
        }
        return true;
    }

    void newFrame() override {
        ImGui_ImplDX11_NewFrame();
        ImGui_ImplGlfw_NewFrame();
    }

    void render(float r, float g, float b, float a) override {
        int w = 0;
        int h = 0;
        glfwGetFramebufferSize(window_, &w, &h);
        // A minimised window reports 0 x 0: its buffers stay as they are.
        if (w > 0 && h > 0 && (w != width_ || h != height_)) {
            // The view holds a reference to the back buffer, and ResizeBuffers fails while such a
            // reference remains.
            release(target_);
            // A count of 0 and the unknown format keep the buffers' present number and format.
            swapChain_->ResizeBuffers(0, static_cast<UINT>(w), static_cast<UINT>(h),
                                      DXGI_FORMAT_UNKNOWN, 0);
            width_ = w;
            height_ = h;
            createTarget();
        }
        // Without a target view the frame is dropped: nothing is drawn or presented.
        if (target_ == nullptr) return;
        // Bound anew each frame, since ImGui draws into whatever target is bound and a resize
        // replaces the view.
        context_->OMSetRenderTargets(1, &target_, nullptr);
        const float colour[4] = {r, g, b, a};
        context_->ClearRenderTargetView(target_, colour);
        ImGui_ImplDX11_RenderDrawData(ImGui::GetDrawData());
        // An interval of 1 waits for the vertical blank, which also paces the frame loop.
        swapChain_->Present(1, 0);
    }

    // The pixels are copied during the call, so the caller may free them afterwards.
    std::uint64_t createTexture(const unsigned char* rgba, int width, int height) override {
        if (rgba == nullptr || width <= 0 || height <= 0) return 0;
        D3D11_TEXTURE2D_DESC desc{};
        desc.Width = static_cast<UINT>(width);
        desc.Height = static_cast<UINT>(height);
        desc.MipLevels = 1;
        desc.ArraySize = 1;
        desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
        desc.SampleDesc.Count = 1;
        desc.Usage = D3D11_USAGE_DEFAULT;
        desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
        D3D11_SUBRESOURCE_DATA data{};
        data.pSysMem = rgba;
        // Bytes from one row to the next: a width of 100 gives 400, with no padding.
        data.SysMemPitch = desc.Width * 4;
        ID3D11Texture2D* texture = nullptr;
        if (FAILED(device_->CreateTexture2D(&desc, &data, &texture))) return 0;
        D3D11_SHADER_RESOURCE_VIEW_DESC view{};
        view.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
        view.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
        view.Texture2D.MipLevels = 1;
        view.Texture2D.MostDetailedMip = 0;
        ID3D11ShaderResourceView* shaderView = nullptr;
        const HRESULT made = device_->CreateShaderResourceView(texture, &view, &shaderView);
        // The view keeps the texture alive.
        texture->Release();
        if (FAILED(made)) return 0;
        // The id is the view's address, the form ImGui's Direct3D 11 binding takes. It carries the
        // one reference that destroyTexture gives back.
        return reinterpret_cast<std::uintptr_t>(shaderView);
    }

    // The id must come from createTexture and be passed once only, since it is turned back into a
    // pointer unchecked. Releasing the view's last reference frees the texture as well.
    void destroyTexture(std::uint64_t texture) override {
        if (texture == 0) return;
        reinterpret_cast<ID3D11ShaderResourceView*>(static_cast<std::uintptr_t>(texture))
            ->Release();
    }

    // The flag makes a second call harmless. The bindings stop here while the device and the
    // window still exist.
    void shutdown() override {
        if (shutDown_) return;
        shutDown_ = true;
        ImGui_ImplDX11_Shutdown();
        ImGui_ImplGlfw_Shutdown();
    }

  private:
    bool createDevice() {
        DXGI_SWAP_CHAIN_DESC desc{};
        desc.BufferDesc.Width = static_cast<UINT>(width_);
        desc.BufferDesc.Height = static_cast<UINT>(height_);
        desc.BufferDesc.RefreshRate.Numerator = 60;
        desc.BufferDesc.RefreshRate.Denominator = 1;
        desc.BufferDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
        desc.SampleDesc.Count = 1;
        desc.SampleDesc.Quality = 0;
        desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
        desc.BufferCount = 2;
        desc.OutputWindow = hwnd_;
        desc.Windowed = TRUE;
        desc.SwapEffect = DXGI_SWAP_EFFECT_DISCARD;
        // In order of preference: the device gets the first level the driver supports, down to
        // 10.0.
        const D3D_FEATURE_LEVEL levels[] = {D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_1,
                                            D3D_FEATURE_LEVEL_10_0};
        // The first driver type that yields both device and swap chain wins, so software drawing
        // is used only after the hardware has failed.
        for (const D3D_DRIVER_TYPE driver : {D3D_DRIVER_TYPE_HARDWARE, D3D_DRIVER_TYPE_WARP}) {
            D3D_FEATURE_LEVEL level{};
            const HRESULT made = D3D11CreateDeviceAndSwapChain(
                nullptr, driver, nullptr, 0, levels, static_cast<UINT>(std::size(levels)),
                D3D11_SDK_VERSION, &desc, &swapChain_, &device_, &level, &context_);
            if (SUCCEEDED(made)) return true;
        }
        return false;
    }

    // Leaves target_ null on failure, which init and render check. It must be null on entry too,
    // or the old view would leak.
    void createTarget() {
        ID3D11Texture2D* buffer = nullptr;
        if (FAILED(swapChain_->GetBuffer(0, IID_PPV_ARGS(&buffer)))) return;
        device_->CreateRenderTargetView(buffer, nullptr, &target_);
        // The view keeps its own reference to the buffer, so only the one from GetBuffer is
        // dropped.
        buffer->Release();
    }

    GLFWwindow* window_;
    HWND hwnd_ = nullptr;
    ID3D11Device* device_ = nullptr;
    ID3D11DeviceContext* context_ = nullptr;
    IDXGISwapChain* swapChain_ = nullptr;
    ID3D11RenderTargetView* target_ = nullptr;
    int width_ = 0;
    int height_ = 0;
    bool shutDown_ = false;
};

}  // namespace

Renderer createDx11Renderer(const std::string& title, int width, int height) {
    // Window hints persist in GLFW between windows, so those of earlier OpenGL attempts are
    // cleared first.
    glfwDefaultWindowHints();
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    // Without this GLFW would create an OpenGL context along with the window.
    glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
    glfwWindowHint(GLFW_RESIZABLE, GLFW_FALSE);
    glfwWindowHint(GLFW_DECORATED, GLFW_FALSE);
    GLFWwindow* window = glfwCreateWindow(width, height, title.c_str(), nullptr, nullptr);
    if (window == nullptr) return {};
    auto backend = std::make_unique<DX11Backend>(window);
    if (backend->init()) return {window, std::move(backend)};
    // The backend goes before the window, because its swap chain presents into that window.
    backend.reset();
    glfwDestroyWindow(window);
    return {};
}

}  // namespace render
