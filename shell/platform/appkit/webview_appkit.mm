#include "zelk/page/page_assets.hpp"
#include "objects_appkit.hpp"

#include <cstdio>

using zelk::platform::appkit::AppKitWebview;
using zelk::platform::appkit::fromNSString;
using zelk::platform::appkit::isPageURL;
using zelk::platform::appkit::toNSString;

// Serves the embedded page at zelk://localhost/...; nothing else exists there.
@interface ZelkSchemeHandler : NSObject <WKURLSchemeHandler>
@end

@implementation ZelkSchemeHandler

- (void)webView:(WKWebView*)webView startURLSchemeTask:(id<WKURLSchemeTask>)task {
    NSURL* url = task.request.URL;
    const zelk::page::PageAsset* asset =
        isPageURL(url) ? zelk::page::findPageAsset(fromNSString(url.path)) : nullptr;
    NSData* body = asset != nullptr
                       ? [NSData dataWithBytesNoCopy:const_cast<char*>(asset->content.data())
                                              length:asset->content.size()
                                        freeWhenDone:NO]
                       : [NSData data];
    NSString* type = asset != nullptr ? toNSString(std::string(asset->mimeType)) : nil;
    NSDictionary<NSString*, NSString*>* headers = @{
        @"Content-Type" : type != nil ? type : @"text/plain; charset=utf-8",
        @"Content-Length" : [@(body.length) stringValue],
        @"Cache-Control" : @"no-store",
    };
    NSHTTPURLResponse* response =
        [[NSHTTPURLResponse alloc] initWithURL:url
                                    statusCode:asset != nullptr ? 200 : 404
                                   HTTPVersion:@"HTTP/1.1"
                                  headerFields:headers];
    [task didReceiveResponse:response];
    [task didReceiveData:body];
    [task didFinish];
}

- (void)webView:(WKWebView*)webView stopURLSchemeTask:(id<WKURLSchemeTask>)task {
    // Every task is answered in full before start returns: nothing is left to stop.
}

@end

// Bridge requests posted by the page through window.webkit.messageHandlers.zelk.
@interface ZelkScriptHandler : NSObject <WKScriptMessageHandler>
- (instancetype)initWithWebview:(AppKitWebview*)webview;
@end

@implementation ZelkScriptHandler {
    AppKitWebview* webview_;
}

- (instancetype)initWithWebview:(AppKitWebview*)webview {
    if ((self = [super init])) {
        webview_ = webview;
    }
    return self;
}

- (void)userContentController:(WKUserContentController*)controller
      didReceiveScriptMessage:(WKScriptMessage*)message {
    // Only the page's own top document may drive the bridge.
    if (!message.frameInfo.isMainFrame || !isPageURL(message.frameInfo.request.URL)) {
        return;
    }
    if (![message.body isKindOfClass:[NSString class]]) {
        return;
    }
    webview_->receive(fromNSString(static_cast<NSString*>(message.body)));
}

@end

// Keeps every window on the page's own origin and hands page downloads to the shell.
@interface ZelkNavigationDelegate : NSObject <WKNavigationDelegate, WKDownloadDelegate>
- (instancetype)initWithWebview:(AppKitWebview*)webview;
@end

@implementation ZelkNavigationDelegate {
    AppKitWebview* webview_;
}

- (instancetype)initWithWebview:(AppKitWebview*)webview {
    if ((self = [super init])) {
        webview_ = webview;
    }
    return self;
}

- (void)webView:(WKWebView*)webView
    decidePolicyForNavigationAction:(WKNavigationAction*)action
                    decisionHandler:(void (^)(WKNavigationActionPolicy))decisionHandler {
    if (@available(macOS 11.3, *)) {
        if (action.shouldPerformDownload) {
            decisionHandler(webview_->acceptsDownloads() ? WKNavigationActionPolicyDownload
                                                         : WKNavigationActionPolicyCancel);
            return;
        }
    }
    NSURL* url = action.request.URL;
    // Links to the outside world are opened by the page through the bridge's URL opener.
    const bool allowed = isPageURL(url) || [url.absoluteString isEqualToString:@"about:blank"];
    decisionHandler(allowed ? WKNavigationActionPolicyAllow : WKNavigationActionPolicyCancel);
}

- (void)webView:(WKWebView*)webView
    decidePolicyForNavigationResponse:(WKNavigationResponse*)response
                      decisionHandler:(void (^)(WKNavigationResponsePolicy))decisionHandler {
    if (@available(macOS 11.3, *)) {
        if (!response.canShowMIMEType) {
            decisionHandler(webview_->acceptsDownloads() ? WKNavigationResponsePolicyDownload
                                                         : WKNavigationResponsePolicyCancel);
            return;
        }
    }
    decisionHandler(WKNavigationResponsePolicyAllow);
}

- (void)webView:(WKWebView*)webView
     navigationAction:(WKNavigationAction*)action
    didBecomeDownload:(WKDownload*)download API_AVAILABLE(macos(11.3)) {
    download.delegate = self;
}

- (void)webView:(WKWebView*)webView
    navigationResponse:(WKNavigationResponse*)response
     didBecomeDownload:(WKDownload*)download API_AVAILABLE(macos(11.3)) {
    download.delegate = self;
}

- (void)download:(WKDownload*)download
    decideDestinationUsingResponse:(NSURLResponse*)response
                 suggestedFilename:(NSString*)suggestedFilename
                 completionHandler:(void (^)(NSURL*))completionHandler API_AVAILABLE(macos(11.3)) {
    // The shell answers later, once its worker looked into the folder.
    void (^decide)(NSURL*) = [completionHandler copy];
    webview_->decideDestination(fromNSString(suggestedFilename),
                                [decide](std::optional<std::filesystem::path> destination) {
                                    NSString* path =
                                        destination ? toNSString(destination->string()) : nil;
                                    // Nil cancels the download.
                                    decide(path != nil ? [NSURL fileURLWithPath:path
                                                                   isDirectory:NO]
                                                       : nil);
                                });
}

- (void)download:(WKDownload*)download
    didFailWithError:(NSError*)error
          resumeData:(NSData*)resumeData API_AVAILABLE(macos(11.3)) {
    std::fprintf(stderr, "zelk: a download of the page \"%s\" failed: %s\n",
                 webview_->label().c_str(), fromNSString(error.localizedDescription).c_str());
}

- (void)webViewWebContentProcessDidTerminate:(WKWebView*)webView {
    webview_->reloadAfterCrash();
}

@end

namespace zelk::platform::appkit {

AppKitWebview::AppKitWebview(std::string label, std::string url)
    : label_(std::move(label)), url_(std::move(url)) {}

Result<void> AppKitWebview::create(NSView* container, bool transparent) {
    schemeHandler_ = [[ZelkSchemeHandler alloc] init];
    scriptHandler_ = [[ZelkScriptHandler alloc] initWithWebview:this];
    navigation_ = [[ZelkNavigationDelegate alloc] initWithWebview:this];

    WKWebViewConfiguration* configuration = [[WKWebViewConfiguration alloc] init];
    [configuration setURLSchemeHandler:schemeHandler_ forURLScheme:@(kPageScheme)];
    WKUserContentController* content = [[WKUserContentController alloc] init];
    [content addScriptMessageHandler:scriptHandler_ name:@(kBridgeHandlerName)];
    configuration.userContentController = content;

    webView_ = [[WKWebView alloc] initWithFrame:container.bounds configuration:configuration];
    if (webView_ == nil) {
        return Error{"WebKit could not create the webview of the window \"" + label_ + "\""};
    }
    webView_.autoresizingMask = NSViewWidthSizable | NSViewHeightSizable;
    webView_.navigationDelegate = navigation_; // held weakly by the webview
    if (transparent) {
        // The page paints its own background; WKWebView offers no public switch for this.
        @try {
            [webView_ setValue:@NO forKey:@"drawsBackground"];
        } @catch (NSException*) {
            std::fprintf(stderr, "zelk: the webview of \"%s\" cannot be made transparent\n",
                         label_.c_str());
        }
    }
    [container addSubview:webView_];
    return load(url_);
}

Result<void> AppKitWebview::load(const std::string& url) {
    if (!onMainThread()) {
        return offMainThread("load(" + label_ + ")");
    }
    if (url.empty() || url.front() != '/') {
        return Error{"cannot load \"" + url + "\" in the window \"" + label_ +
                     "\": a page address starts with /"};
    }
    NSString* text = toNSString(std::string(kPageScheme) + "://" + kPageHost + url);
    NSURL* address = text != nil ? [NSURL URLWithString:text] : nil;
    if (address == nil) {
        return Error{"cannot load \"" + url + "\" in the window \"" + label_ +
                     "\": not a valid address"};
    }
    url_ = url;
    [webView_ loadRequest:[NSURLRequest requestWithURL:address]];
    return {};
}

Result<void> AppKitWebview::deliver(const std::string& message) {
    if (!onMainThread()) {
        return offMainThread("deliver(" + label_ + ")");
    }
    NSString* text = toNSString(message);
    if (text == nil) {
        return Error{"cannot deliver a message to the page \"" + label_ +
                     "\": it is not valid UTF-8"};
    }
    // The message is JSON, which is also a JavaScript expression. Before the page has set
    // up its receiver there is nobody to tell.
    NSString* script =
        [NSString stringWithFormat:@"window.__zelk && window.__zelk.receive(%@);", text];
    [webView_ evaluateJavaScript:script completionHandler:nil];
    return {};
}

void AppKitWebview::setMessageHandler(MessageHandler handler) {
    messageHandler_ = std::move(handler);
}

void AppKitWebview::setDownloadHandler(DownloadHandler handler) {
    downloadHandler_ = std::move(handler);
}

void AppKitWebview::receive(const std::string& request) {
    if (!messageHandler_) {
        return;
    }
    messageHandler_(request, [this](std::string answer) { (void)deliver(answer); });
}

void AppKitWebview::decideDestination(const std::string& suggestedName, DownloadAnswer answer) {
    if (!downloadHandler_) {
        answer(std::nullopt);
        return;
    }
    downloadHandler_(suggestedName, std::move(answer));
}

void AppKitWebview::reloadAfterCrash() {
    std::fprintf(stderr, "zelk: the page of \"%s\" stopped; loading it again\n", label_.c_str());
    (void)load(url_);
}

} // namespace zelk::platform::appkit
