// HttpRequest on the libcurl multi interface. Poll drives curl_multi_perform without waiting,
// so a frame never blocks on the network; finished transfers are decoded here, on the caller's
// thread. Every transfer carries the safety options; none of them can be switched off.
#include <curl/curl.h>

#include <algorithm>
#include <map>

#include "engine/Http.h"
#include "engine/Log.h"

namespace engine {

struct HttpRequest::Impl {
    std::string url;
    BodyKind kind = BodyKind::RAW;
    HttpLimits limits;
    CURL* easy = nullptr;
    bool sent = false;
    bool done = false;
    bool tooLarge = false;
    HttpResult result = HttpResult::IN_PROGRESS;
    std::string error;
    long responseCode = 0;
    std::vector<uint8_t> body;
    std::optional<Image> image;
    char errorBuffer[CURL_ERROR_SIZE] = {0};

    void Finish(CURLcode code);
    void Release();
};

namespace {

struct Multi {
    CURLM* handle = nullptr;
    int running = 0;
    std::map<CURL*, HttpRequest::Impl*> requests;

    Multi() {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        handle = curl_multi_init();
    }
};

// Never destroyed: requests may outlive other static objects at exit.
Multi& TheMulti() {
    static Multi* multi = new Multi();
    return *multi;
}

// An error page is kept only as far as a log line can use it; the transfer stops there.
constexpr size_t kErrorBodyKeep = 4096;

bool IsErrorStatus(long status) { return status >= 400; }

size_t WriteBody(char* data, size_t size, size_t count, void* user) {
    auto* impl = static_cast<HttpRequest::Impl*>(user);
    const size_t n = size * count;
    long status = 0;
    curl_easy_getinfo(impl->easy, CURLINFO_RESPONSE_CODE, &status);
    if (IsErrorStatus(status)) {
        const size_t room = std::min(kErrorBodyKeep, static_cast<size_t>(std::max<int64_t>(impl->limits.maxBodyBytes, 0)));
        const size_t keep = std::min(n, room - std::min(room, impl->body.size()));
        impl->body.insert(impl->body.end(), data, data + keep);
        return keep == n ? n : 0;
    }
    // Servers that send no length (or lie about it) are stopped here.
    if (static_cast<int64_t>(impl->body.size() + n) > impl->limits.maxBodyBytes) {
        impl->tooLarge = true;
        return 0;
    }
    impl->body.insert(impl->body.end(), data, data + n);
    return n;
}

}  // namespace

void HttpRequest::Impl::Release() {
    if (!easy) return;
    Multi& multi = TheMulti();
    curl_multi_remove_handle(multi.handle, easy);
    multi.requests.erase(easy);
    curl_easy_cleanup(easy);
    easy = nullptr;
}

void HttpRequest::Impl::Finish(CURLcode code) {
    long redirects = 0;
    std::string lastUrl;
    if (easy) {
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &responseCode);
        curl_easy_getinfo(easy, CURLINFO_REDIRECT_COUNT, &redirects);
        const char* effective = nullptr;
        if (curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective) lastUrl = effective;
    }
    Release();
    done = true;
    // An error status wins over whatever stopped the transfer after it (the kept start of the
    // page, a cap, a time-out): the server's answer is what the log needs, with its page.
    if (IsErrorStatus(responseCode)) {
        result = HttpResult::PROTOCOL_ERROR;
        error = "The requested URL returned error: " + std::to_string(responseCode);
        return;
    }
    const std::string limitText =
        "response body exceeds the limit of " + std::to_string(limits.maxBodyBytes) + " bytes";
    if (tooLarge || code == CURLE_FILESIZE_EXCEEDED) {
        result = HttpResult::DATA_PROCESSING_ERROR;
        error = limitText;
        body.clear();
        return;
    }
    if (code == CURLE_UNSUPPORTED_PROTOCOL && redirects > 0) {
        // curl names only the protocol it was not allowed to use; the address it was sent to is
        // what was refused.
        result = HttpResult::CONNECTION_ERROR;
        error = "a redirect left HTTPS (to " + Log::Quoted(lastUrl, 200) + "); only HTTPS redirects are followed";
        return;
    }
    if (code != CURLE_OK) {
        result = HttpResult::CONNECTION_ERROR;
        error = errorBuffer[0] ? std::string(errorBuffer) : std::string(curl_easy_strerror(code));
        return;
    }
    if (kind == BodyKind::IMAGE) {
        std::string why;
        image = DecodeImage(body.data(), body.size(), &why, limits.maxImageSide);
        if (!image) {
            result = HttpResult::DATA_PROCESSING_ERROR;
            error = "response body is " + why;
            return;
        }
    }
    result = HttpResult::SUCCESS;
}

HttpRequest::HttpRequest(std::unique_ptr<Impl> impl) : _impl(std::move(impl)) {}

HttpRequest::~HttpRequest() {
    if (_impl) _impl->Release();
}

std::unique_ptr<HttpRequest> HttpRequest::Get(const std::string& url, BodyKind kind, HttpLimits limits) {
    auto impl = std::make_unique<Impl>();
    impl->url = url;
    impl->kind = kind;
    impl->limits = limits;
    return std::unique_ptr<HttpRequest>(new HttpRequest(std::move(impl)));
}

void HttpRequest::Send() {
    Impl& r = *_impl;
    if (r.sent) return;
    r.sent = true;
    Multi& multi = TheMulti();
    r.easy = curl_easy_init();
    if (!r.easy || !multi.handle) {
        r.Finish(CURLE_FAILED_INIT);
        return;
    }
    CURL* e = r.easy;
    curl_easy_setopt(e, CURLOPT_URL, r.url.c_str());
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, 3L);
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "https");  // a redirect never downgrades to plain HTTP
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, r.limits.connectTimeoutMs);
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, r.limits.totalTimeoutMs);
    curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(r.limits.maxBodyBytes));
    // No CURLOPT_FAILONERROR: it would drop the error page, which the log keeps. Error statuses
    // are told apart in Finish, and WriteBody keeps only the start of their page.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &WriteBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &r);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, r.errorBuffer);
    curl_easy_setopt(e, CURLOPT_PRIVATE, &r);
    if (curl_multi_add_handle(multi.handle, e) != CURLM_OK) {
        r.Finish(CURLE_FAILED_INIT);
        return;
    }
    multi.requests[e] = &r;
}

void HttpRequest::Poll() {
    Multi& multi = TheMulti();
    if (!multi.handle || multi.requests.empty()) return;
    curl_multi_perform(multi.handle, &multi.running);
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi.handle, &left)) {
        if (message->msg != CURLMSG_DONE) continue;
        const auto found = multi.requests.find(message->easy_handle);
        if (found == multi.requests.end()) continue;
        const CURLcode code = message->data.result;
        found->second->Finish(code);  // removes the handle; the message is not touched after this
    }
}

int HttpRequest::InFlight() { return static_cast<int>(TheMulti().requests.size()); }

bool HttpRequest::IsDone() const { return _impl->done; }
HttpResult HttpRequest::Result() const { return _impl->result; }
const std::string& HttpRequest::Error() const { return _impl->error; }
long HttpRequest::ResponseCode() const { return _impl->responseCode; }
const std::string& HttpRequest::Url() const { return _impl->url; }
const std::vector<uint8_t>& HttpRequest::Data() const { return _impl->body; }
std::string HttpRequest::Text() const { return std::string(_impl->body.begin(), _impl->body.end()); }
const Image* HttpRequest::DecodedImage() const { return _impl->image ? &*_impl->image : nullptr; }

}  // namespace engine
