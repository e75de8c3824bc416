#include "core/update_server.h"

#include "core/http_client.h"
#include "platform/os.h"

namespace core {

std::string clientManifestUrl(const std::string& updaterUrl) {
    return updaterUrl + clientManifestDocument(platform::osQueryName);
}

std::string clientFilesBase(const std::string& updaterUrl) {
    return updaterUrl + "/client/files";
}

std::string clientDataRulesUrl(const std::string& updaterUrl) {
    return updaterUrl + kClientDataRulesDocument;
}

std::string launcherManifestUrl(const std::string& updaterUrl) {
    return updaterUrl + kLauncherManifestDocument;
}

std::string launcherFilesBase(const std::string& updaterUrl) {
    return updaterUrl + "/launcher/files";
}

std::string installerMetaUrl(const std::string& updaterUrl) {
    return updaterUrl + installerMetaDocument(platform::osQueryName);
}

std::string installerUrl(const std::string& updaterUrl, const std::string& fileName) {
    return launcherFilesBase(updaterUrl) + "/" + urlEncodePath(fileName);
}

std::string newsUrl(const std::string& updaterUrl) {
    return updaterUrl + kNewsDocument;
}

std::string clientManifestDocument(const std::string& os) {
    return "/client/manifest.json?os=" + os;
}

std::string installerMetaDocument(const std::string& os) {
    return "/installer?os=" + os + "&meta=1";
}

std::string signatureUrl(const std::string& documentUrl) {
    const std::string::size_type query = documentUrl.find('?');
    if (query == std::string::npos) return documentUrl + ".sig";
    return documentUrl.substr(0, query) + ".sig" + documentUrl.substr(query);
}

}  // namespace core
