#include "core/update_server.h"

#include "core/http_client.h"
#include "platform/os.h"

namespace core {

std::string clientManifestUrl(const std::string& updaterUrl) {
    return updaterUrl + "/client/manifest.json" + "?os=" + platform::osQueryName;
}

std::string clientFilesBase(const std::string& updaterUrl) {
    return updaterUrl + "/client/files";
}

std::string clientDataRulesUrl(const std::string& updaterUrl) {
    return updaterUrl + "/launcher/client-data.json";
}

std::string launcherManifestUrl(const std::string& updaterUrl) {
    return updaterUrl + "/launcher/manifest.json";
}

std::string launcherFilesBase(const std::string& updaterUrl) {
    return updaterUrl + "/launcher/files";
}

std::string installerMetaUrl(const std::string& updaterUrl) {
    return updaterUrl + "/installer" + "?os=" + platform::osQueryName + "&meta=1";
}

std::string installerUrl(const std::string& updaterUrl, const std::string& fileName) {
    return launcherFilesBase(updaterUrl) + "/" + urlEncodePath(fileName);
}

std::string newsUrl(const std::string& updaterUrl) {
    return updaterUrl + "/launcher/news";
}

}  // namespace core
