// Links every library of the Windows dependency prefix and runs one small case of each under
// Wine, so a broken or incomplete prefix shows here, before the product is built with it.
#include <httplib.h>  // first: it needs winsock2.h before windows.h

#include <GLFW/glfw3.h>
#include <backends/imgui_impl_dx11.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_win32.h>
#include <curl/curl.h>
#include <d3d11.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <zip.h>
#include <zlib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <jpeglib.h>

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#include <stb_image.h>
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb_image_write.h>

using testing::HasSubstr;
using testing::UnorderedElementsAre;

namespace {

std::vector<unsigned char> gradient(int width, int height) {
    std::vector<unsigned char> rgb;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c)
                rgb.push_back(static_cast<unsigned char>(x * 8 + y * 4 + c * 40));
    return rgb;
}

size_t appendTo(char* data, size_t size, size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

TEST(Curl, IsBuiltWithSchannelAndZlibForHttpOnly) {
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    ASSERT_NE(info->ssl_version, nullptr);
    EXPECT_THAT(info->ssl_version, HasSubstr("Schannel"));
    EXPECT_THAT(info->ssl_version, testing::Not(HasSubstr("OpenSSL")));
    EXPECT_NE(info->libz_version, nullptr);
    EXPECT_TRUE(info->features & CURL_VERSION_UNICODE);
    std::vector<std::string> protocols;
    for (const char* const* p = info->protocols; *p; ++p)
        protocols.emplace_back(*p);
    EXPECT_THAT(protocols, UnorderedElementsAre("http", "https"));
}

TEST(Curl, FetchesFromAnHttplibServerOnLoopback) {
    httplib::Server server;
    server.Get("/hello", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("hello from httplib", "text/plain");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    std::thread serving([&] { server.listen_after_bind(); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!server.is_running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));

    std::string body;
    CURL* curl = curl_easy_init();
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/hello";
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, appendTo);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
    const CURLcode result = curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    server.stop();
    serving.join();

    EXPECT_EQ(result, CURLE_OK) << curl_easy_strerror(result);
    EXPECT_EQ(body, "hello from httplib");
}

TEST(OpenSsl, Sha256OfAKnownString) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    ASSERT_EQ(EVP_Digest("abc", 3, digest, &size, EVP_sha256(), nullptr), 1);
    std::string hex;
    char byte[3];
    for (unsigned int i = 0; i < size; ++i) {
        std::snprintf(byte, sizeof byte, "%02x", digest[i]);
        hex += byte;
    }
    EXPECT_EQ(hex, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(OpenSsl, TlsServerOfHttplibRefusesMissingCertificate) {
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    EXPECT_NE(context, nullptr);
    SSL_CTX_free(context);
    httplib::SSLServer server("no-such-cert.pem", "no-such-key.pem");
    EXPECT_FALSE(server.is_valid());
}

TEST(Zlib, RoundTrip) {
    EXPECT_STREQ(zlibVersion(), ZLIB_VERSION);
    std::string text;
    for (int i = 0; i < 500; ++i)
        text += "Brevane launcher " + std::to_string(i % 7) + "\n";
    std::vector<Bytef> packed(compressBound(text.size()));
    uLongf packedSize = packed.size();
    ASSERT_EQ(compress2(packed.data(), &packedSize, reinterpret_cast<const Bytef*>(text.data()),
                        text.size(), 9),
              Z_OK);
    EXPECT_LT(packedSize, text.size() / 10);
    std::string back(text.size(), '\0');
    uLongf backSize = back.size();
    ASSERT_EQ(
        uncompress(reinterpret_cast<Bytef*>(back.data()), &backSize, packed.data(), packedSize),
        Z_OK);
    EXPECT_EQ(back, text);
}

TEST(Libzip, DeflatedRoundTripInMemory) {
    const std::string content(4096, 'z');
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    ASSERT_NE(buffer, nullptr);
    zip_source_keep(buffer);
    zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    ASSERT_NE(archive, nullptr) << zip_error_strerror(&error);
    zip_source_t* file = zip_source_buffer(archive, content.data(), content.size(), 0);
    const zip_int64_t index = zip_file_add(archive, "data/ż.txt", file, ZIP_FL_ENC_UTF_8);
    ASSERT_EQ(index, 0);
    ASSERT_EQ(zip_set_file_compression(archive, index, ZIP_CM_DEFLATE, 9), 0);
    ASSERT_EQ(zip_close(archive), 0);

    zip_stat_t stat;
    ASSERT_EQ(zip_source_stat(buffer, &stat), 0);
    std::vector<char> bytes(stat.size);
    ASSERT_EQ(zip_source_open(buffer), 0);
    ASSERT_EQ(zip_source_read(buffer, bytes.data(), bytes.size()),
              static_cast<zip_int64_t>(bytes.size()));
    zip_source_close(buffer);
    zip_source_free(buffer);
    EXPECT_LT(bytes.size(), content.size());

    zip_source_t* reading = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    archive = zip_open_from_source(reading, ZIP_RDONLY, &error);
    ASSERT_NE(archive, nullptr) << zip_error_strerror(&error);
    zip_file_t* entry = zip_fopen(archive, "data/ż.txt", 0);
    ASSERT_NE(entry, nullptr);
    std::string back(content.size() + 1, '\0');
    EXPECT_EQ(zip_fread(entry, back.data(), back.size()), static_cast<zip_int64_t>(content.size()));
    back.resize(content.size());
    EXPECT_EQ(back, content);
    zip_fclose(entry);
    zip_close(archive);
}

TEST(Jpeg, RoundTripInMemory) {
    const int width = 16, height = 8;
    std::vector<unsigned char> rgb = gradient(width, height);
    jpeg_compress_struct compress{};
    jpeg_error_mgr errors{};
    compress.err = jpeg_std_error(&errors);
    jpeg_create_compress(&compress);
    unsigned char* encoded = nullptr;
    unsigned long encodedSize = 0;
    jpeg_mem_dest(&compress, &encoded, &encodedSize);
    compress.image_width = width;
    compress.image_height = height;
    compress.input_components = 3;
    compress.in_color_space = JCS_RGB;
    jpeg_set_defaults(&compress);
    jpeg_set_quality(&compress, 95, TRUE);
    jpeg_start_compress(&compress, TRUE);
    while (compress.next_scanline < compress.image_height) {
        JSAMPROW row = &rgb[compress.next_scanline * width * 3];
        jpeg_write_scanlines(&compress, &row, 1);
    }
    jpeg_finish_compress(&compress);
    jpeg_destroy_compress(&compress);

    jpeg_decompress_struct decompress{};
    decompress.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&decompress);
    jpeg_mem_src(&decompress, encoded, encodedSize);
    ASSERT_EQ(jpeg_read_header(&decompress, TRUE), JPEG_HEADER_OK);
    jpeg_start_decompress(&decompress);
    EXPECT_EQ(decompress.output_width, static_cast<unsigned>(width));
    EXPECT_EQ(decompress.output_height, static_cast<unsigned>(height));
    ASSERT_EQ(decompress.output_components, 3);
    std::vector<unsigned char> back(rgb.size());
    while (decompress.output_scanline < decompress.output_height) {
        JSAMPROW row = &back[decompress.output_scanline * width * 3];
        jpeg_read_scanlines(&decompress, &row, 1);
    }
    jpeg_finish_decompress(&decompress);
    jpeg_destroy_decompress(&decompress);
    std::free(encoded);
    int worst = 0;
    for (size_t i = 0; i < rgb.size(); ++i)
        worst = std::max(worst, std::abs(back[i] - rgb[i]));
    EXPECT_LE(worst, 12);
}

TEST(Stb, PngRoundTripInMemory) {
    const int width = 5, height = 3;
    std::vector<unsigned char> rgb = gradient(width, height);
    std::vector<unsigned char> png;
    ASSERT_NE(stbi_write_png_to_func(
                  [](void* out, void* data, int size) {
                      auto* bytes = static_cast<unsigned char*>(data);
                      static_cast<std::vector<unsigned char>*>(out)->insert(
                          static_cast<std::vector<unsigned char>*>(out)->end(), bytes,
                          bytes + size);
                  },
                  &png, width, height, 3, rgb.data(), width * 3),
              0);
    int w = 0, h = 0, channels = 0;
    unsigned char* pixels =
        stbi_load_from_memory(png.data(), static_cast<int>(png.size()), &w, &h, &channels, 3);
    ASSERT_NE(pixels, nullptr) << stbi_failure_reason();
    EXPECT_EQ(w, width);
    EXPECT_EQ(h, height);
    EXPECT_EQ(std::vector<unsigned char>(pixels, pixels + rgb.size()), rgb);
    stbi_image_free(pixels);
}

TEST(Json, ParsesAndDumpsUtf8) {
    const auto json = nlohmann::json::parse(R"({"name":"Zażółć","files":[1,2,3]})");
    EXPECT_EQ(json.at("name").get<std::string>(), "Zażółć");
    EXPECT_EQ(json.at("files").size(), 3u);
    EXPECT_EQ(nlohmann::json::parse(json.dump()), json);
}

TEST(Glfw, IsTheWin32Build) {
    EXPECT_THAT(glfwGetVersionString(), HasSubstr("3.3.8"));
    EXPECT_THAT(glfwGetVersionString(), HasSubstr("Win32"));
    // Without a display under Wine this may fail; it must link and return.
    if (glfwInit()) glfwTerminate();
}

TEST(ImGui, FrameWithItsFontAtlasAndEveryBackendLinked) {
    // A volatile read keeps the addresses from being folded to "never null".
    void* volatile linked[] = {reinterpret_cast<void*>(&ImGui_ImplDX11_Init),
                               reinterpret_cast<void*>(&ImGui_ImplWin32_Init),
                               reinterpret_cast<void*>(&ImGui_ImplGlfw_InitForOpenGL),
                               reinterpret_cast<void*>(&ImGui_ImplOpenGL3_Init),
                               reinterpret_cast<void*>(&D3D11CreateDeviceAndSwapChain)};
    for (void* function : linked)
        EXPECT_NE(function, nullptr);

    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(320, 200);
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    EXPECT_NE(pixels, nullptr);
    EXPECT_GT(width * height, 0);
    // A new window is measured in its first frame and drawn from the second.
    for (int frame = 0; frame < 2; ++frame) {
        io.DeltaTime = 1.0f / 60;
        ImGui::NewFrame();
        ImGui::Begin("smoke");
        ImGui::TextUnformatted("Brevane");
        ImGui::End();
        ImGui::Render();
    }
    EXPECT_GT(ImGui::GetDrawData()->TotalVtxCount, 0);
    ImGui::DestroyContext();
    EXPECT_EQ(ImGui::GetCurrentContext(), nullptr);
}

struct Clock {
    virtual ~Clock() = default;
    virtual int now() = 0;
};
struct MockClock : Clock {
    MOCK_METHOD(int, now, (), (override));
};

TEST(GoogleMock, MockAnswersAsTold) {
    MockClock clock;
    EXPECT_CALL(clock, now()).WillOnce(testing::Return(7));
    EXPECT_EQ(clock.now(), 7);
}

}  // namespace
