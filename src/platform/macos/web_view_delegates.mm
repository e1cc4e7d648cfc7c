// The web view's answers to WebKit: navigation, responses, downloads, new windows, dialogs,
// the file picker, camera and microphone, untrusted certificates, load failures, the web
// content process ending and the page's messages. The decisions are the core's
// (shell/web_view_policy.h, shell/load_recovery.h); this file only translates.
#include <optional>
#include <string>
#include <vector>

#include "platform/macos/browser_window.h"
#include "platform/macos/frame_origin.h"
#include "platform/macos/mac_platform.h"
#include "platform/macos/web_view_parts.h"
#include "shell/load_recovery.h"
#include "shell/web_view_policy.h"

using zenak::platform::macos::BrowserWindow;
using zenak::platform::macos::ns_string;
using zenak::platform::macos::std_string;
namespace shell = zenak::shell;

namespace {

// "scheme://host[:port]" of a WebKit security origin; "null" for an opaque one.
std::string serialized_origin(WKSecurityOrigin* origin) {
    if (!origin) return "null";
    return zenak::platform::macos::frame_origin_url(std_string([origin protocol]), std_string([origin host]),
                                                    static_cast<long>([origin port]));
}

// How WebKit said that a load failed, in the terms of the core's decision.
shell::LoadError load_error_of(NSError* error) {
    NSString* domain = [error domain];
    const NSInteger code = [error code];
    // WebKit's own "frame load interrupted": a navigation or response the policy turned down.
    if ([domain isEqualToString:@"WebKitErrorDomain"] && code == 102) return shell::LoadError::PolicyRefused;
    if (![domain isEqualToString:NSURLErrorDomain]) return shell::LoadError::Other;
    switch (code) {
        case NSURLErrorCancelled: return shell::LoadError::Cancelled;
        case NSURLErrorCannotFindHost:
        case NSURLErrorDNSLookupFailed: return shell::LoadError::NameNotResolved;
        case NSURLErrorCannotConnectToHost: return shell::LoadError::ConnectionRefused;
        case NSURLErrorSecureConnectionFailed:
        case NSURLErrorServerCertificateHasBadDate:
        case NSURLErrorServerCertificateUntrusted:
        case NSURLErrorServerCertificateHasUnknownRoot:
        case NSURLErrorServerCertificateNotYetValid:
        case NSURLErrorClientCertificateRejected:
        case NSURLErrorClientCertificateRequired: return shell::LoadError::Tls;
        default: return shell::LoadError::Other;
    }
}

}  // namespace

@implementation ZenakWebViewDelegate

// ---- Navigation, responses, downloads, new windows ----

- (void)webView:(WKWebView*)webView
    decidePolicyForNavigationAction:(WKNavigationAction*)action
                    decisionHandler:(void (^)(WKNavigationActionPolicy))decisionHandler {
    shell::PolicyAnswer answer = shell::answer_navigation([action shouldPerformDownload] == YES);
    // WKWebView keeps no scheme to its own documents; the frame that started the navigation
    // tells (none for the shell's own loads).
    if (_owner && answer == shell::PolicyAnswer::Use) {
        WKFrameInfo* source = [action sourceFrame];
        std::vector<std::string> isolated;
        for (const zenak::platform::CustomScheme& scheme : _owner->settings().schemes) {
            if (scheme.isolation == zenak::platform::SchemeIsolation::own_documents_only) {
                isolated.push_back(scheme.name);
            }
        }
        const std::string source_scheme = source ? std_string([[source securityOrigin] protocol]) : std::string();
        answer = shell::answer_isolated_navigation(
            std_string([[[action request] URL] absoluteString]),
            source ? std::optional<std::string_view>(source_scheme) : std::nullopt, isolated);
    }
    if (_owner && answer == shell::PolicyAnswer::Use && [[action targetFrame] isMainFrame]) {
        _owner->provisional_url() = std_string([[[action request] URL] absoluteString]);
    }
    decisionHandler(answer == shell::PolicyAnswer::Use ? WKNavigationActionPolicyAllow
                                                       : WKNavigationActionPolicyCancel);
}

- (void)webView:(WKWebView*)webView
    decidePolicyForNavigationResponse:(WKNavigationResponse*)navigationResponse
                      decisionHandler:(void (^)(WKNavigationResponsePolicy))decisionHandler {
    NSURLResponse* response = [navigationResponse response];
    const std::string url = std_string([[response URL] absoluteString]);
    int status = 200;
    if ([response isKindOfClass:[NSHTTPURLResponse class]]) {
        status = static_cast<int>([static_cast<NSHTTPURLResponse*>(response) statusCode]);
    }
    const shell::ResponseFacts facts{url, status, [navigationResponse isForMainFrame] == YES,
                                     [navigationResponse canShowMIMEType] == YES};
    const std::string home = _owner ? _owner->settings().home_origin : std::string();
    WKNavigationResponsePolicy policy = WKNavigationResponsePolicyAllow;
    switch (shell::answer_response(facts, home)) {
        case shell::ResponseAnswer::Show: break;
        case shell::ResponseAnswer::Ignore: policy = WKNavigationResponsePolicyCancel; break;
        case shell::ResponseAnswer::ReportUnavailable:
            if (_owner) _owner->report_load_failure(url, {zenak::platform::LoadFailureKind::Unavailable, status, {}});
            policy = WKNavigationResponsePolicyCancel;
            break;
    }
    decisionHandler(policy);
}

// No download handler exists: whatever becomes a download anyway is cancelled before a byte
// is written.
- (void)cancelDownload:(WKDownload*)download {
    if (shell::answer_download() == shell::PolicyAnswer::Ignore) [download cancel:nil];
}

- (void)webView:(WKWebView*)webView
     navigationAction:(WKNavigationAction*)navigationAction
    didBecomeDownload:(WKDownload*)download {
    [download setDelegate:self];
    [self cancelDownload:download];
}

- (void)webView:(WKWebView*)webView
    navigationResponse:(WKNavigationResponse*)navigationResponse
     didBecomeDownload:(WKDownload*)download {
    [download setDelegate:self];
    [self cancelDownload:download];
}

- (void)download:(WKDownload*)download
    decideDestinationUsingResponse:(NSURLResponse*)response
                 suggestedFilename:(NSString*)suggestedFilename
                 completionHandler:(void (^)(NSURL*))completionHandler {
    // No destination: WebKit writes nothing.
    completionHandler(nil);
}

- (WKWebView*)webView:(WKWebView*)webView
    createWebViewWithConfiguration:(WKWebViewConfiguration*)configuration
               forNavigationAction:(WKNavigationAction*)navigationAction
                    windowFeatures:(WKWindowFeatures*)windowFeatures {
    // No new-window handler: no web view is made (window.open returns null).
    (void)shell::answer_new_window();
    return nil;
}

// ---- Loads, recovery and trust ----

- (void)webView:(WKWebView*)webView didCommitNavigation:(WKNavigation*)navigation {
    if (!_owner) return;
    _owner->provisional_url().reset();
    _owner->report(zenak::platform::WebViewEvent{
        zenak::platform::WebViewEventKind::PageLoadStarted, std_string([[webView URL] absoluteString]), {}, {}});
}

- (void)webView:(WKWebView*)webView didFinishNavigation:(WKNavigation*)navigation {
    if (!_owner) return;
    _owner->report(zenak::platform::WebViewEvent{
        zenak::platform::WebViewEventKind::PageLoadFinished, std_string([[webView URL] absoluteString]), {}, {}});
}

- (void)webView:(WKWebView*)webView didFailProvisionalNavigation:(WKNavigation*)navigation withError:(NSError*)error {
    [self loadFailed:error];
}

- (void)webView:(WKWebView*)webView didFailNavigation:(WKNavigation*)navigation withError:(NSError*)error {
    [self loadFailed:error];
}

- (void)loadFailed:(NSError*)error {
    if (!_owner || !error) return;
    NSURL* failing = [[error userInfo] objectForKey:NSURLErrorFailingURLErrorKey];
    std::string url = failing ? std_string([failing absoluteString]) : _owner->provisional_url().value_or("");
    _owner->provisional_url().reset();
    const bool home = shell::is_home_document(url, _owner->settings().home_origin);
    // The error itself may say that the system has no connection before the monitor has.
    const bool network = [error code] != NSURLErrorNotConnectedToInternet && _owner->platform().network_available();
    auto failure =
        shell::load_failure_to_report(home, load_error_of(error), network, std_string([error localizedDescription]));
    if (failure) _owner->report_load_failure(std::move(url), std::move(*failure));
}

- (void)webView:(WKWebView*)webView
    didReceiveAuthenticationChallenge:(NSURLAuthenticationChallenge*)challenge
                    completionHandler:
                        (void (^)(NSURLSessionAuthChallengeDisposition, NSURLCredential*))completionHandler {
    NSURLProtectionSpace* space = [challenge protectionSpace];
    SecTrustRef trust = [space serverTrust];
    const bool server_trust = [[space authenticationMethod] isEqualToString:NSURLAuthenticationMethodServerTrust];
    // Certificates the system trusts, and every other kind of challenge, keep WebKit's handling.
    if (!_owner || !server_trust || !trust || SecTrustEvaluateWithError(trust, nullptr)) {
        completionHandler(NSURLSessionAuthChallengePerformDefaultHandling, nil);
        return;
    }
    std::string url = "https://" + std_string([space host]);
    if ([space port] != 0 && [space port] != 443) url += ":" + std::to_string([space port]);
    url += "/";
    // Only the top document being loaded is the home document that fails: a challenge for a
    // resource of the page is not.
    const std::optional<std::string>& top = _owner->provisional_url();
    const bool home = top && shell::is_home_document(*top, _owner->settings().home_origin) &&
                      shell::is_home_document(url, _owner->settings().home_origin);
    switch (shell::answer_untrusted_certificate(_owner->vouched_for_by_extra_trust(url, trust), home)) {
        case shell::UntrustedAnswer::TrustAndReload:
            // The load goes on with the certificate trusted: nothing needs loading again.
            completionHandler(NSURLSessionAuthChallengeUseCredential, [NSURLCredential credentialForTrust:trust]);
            return;
        case shell::UntrustedAnswer::ReportUntrusted:
            _owner->report_load_failure(*top, {zenak::platform::LoadFailureKind::Untrusted, 0, {}});
            completionHandler(NSURLSessionAuthChallengeCancelAuthenticationChallenge, nil);
            return;
        case shell::UntrustedAnswer::EngineErrorPage:
            completionHandler(NSURLSessionAuthChallengePerformDefaultHandling, nil);
            return;
    }
}

- (void)webViewWebContentProcessDidTerminate:(WKWebView*)webView {
    if (!_owner) return;
    _owner->report(zenak::platform::WebViewEvent{zenak::platform::WebViewEventKind::WebProcessTerminated, {}, {}, {}});
}

// ---- Dialogs and permissions ----

- (void)webView:(WKWebView*)webView
    runJavaScriptAlertPanelWithMessage:(NSString*)message
                      initiatedByFrame:(WKFrameInfo*)frame
                     completionHandler:(void (^)(void))completionHandler {
    (void)shell::answer_script_dialog(shell::ScriptDialogKind::Alert);
    completionHandler();
}

- (void)webView:(WKWebView*)webView
    runJavaScriptConfirmPanelWithMessage:(NSString*)message
                        initiatedByFrame:(WKFrameInfo*)frame
                       completionHandler:(void (^)(BOOL))completionHandler {
    completionHandler(shell::answer_script_dialog(shell::ScriptDialogKind::Confirm).confirmed ? YES : NO);
}

- (void)webView:(WKWebView*)webView
    runJavaScriptTextInputPanelWithPrompt:(NSString*)prompt
                              defaultText:(NSString*)defaultText
                         initiatedByFrame:(WKFrameInfo*)frame
                        completionHandler:(void (^)(NSString*))completionHandler {
    const shell::ScriptDialogAnswer answer = shell::answer_script_dialog(shell::ScriptDialogKind::Prompt);
    completionHandler(answer.prompt_text ? ns_string(*answer.prompt_text) : nil);
}

// WebKit's UI delegate method for a page's beforeunload question, which its public protocol
// does not declare; without it WebKit lets every such page go without asking the shell.
- (void)_webView:(WKWebView*)webView
    runBeforeUnloadConfirmPanelWithMessage:(NSString*)message
                          initiatedByFrame:(WKFrameInfo*)frame
                         completionHandler:(void (^)(BOOL))completionHandler {
    completionHandler(shell::answer_script_dialog(shell::ScriptDialogKind::BeforeUnloadConfirm).confirmed ? YES : NO);
}

- (void)webView:(WKWebView*)webView
    requestMediaCapturePermissionForOrigin:(WKSecurityOrigin*)origin
                          initiatedByFrame:(WKFrameInfo*)frame
                                      type:(WKMediaCaptureType)type
                           decisionHandler:(void (^)(WKPermissionDecision))decisionHandler {
    const std::string allowed = _owner ? _owner->settings().media_capture_origin : std::string();
    decisionHandler(shell::allow_media_capture(serialized_origin(origin), allowed) ? WKPermissionDecisionGrant
                                                                                   : WKPermissionDecisionDeny);
}

- (void)webView:(WKWebView*)webView
    runOpenPanelWithParameters:(WKOpenPanelParameters*)parameters
              initiatedByFrame:(WKFrameInfo*)frame
             completionHandler:(void (^)(NSArray<NSURL*>*))completionHandler {
    NSWindow* window = _owner ? _owner->ns_window() : nil;
    if (!window) {
        completionHandler(nil);
        return;
    }
    // WebKit says whether the input wants directories; it does not hand over the accepted
    // types, so no filter is applied.
    const shell::FileChooserPlan plan = shell::plan_file_chooser([parameters allowsMultipleSelection] == YES,
                                                                 [parameters allowsDirectories] == YES, false);
    NSOpenPanel* panel = [NSOpenPanel openPanel];
    const bool folder = plan.mode == shell::FileChooserMode::Folder;
    [panel setCanChooseFiles:!folder];
    [panel setCanChooseDirectories:folder];
    [panel setAllowsMultipleSelection:plan.select_multiple];
    [panel setResolvesAliases:YES];
    // A sheet: modal to the window, and the loop goes on meanwhile. A cancel leaves the input
    // as it was (nil).
    void (^answer)(NSArray<NSURL*>*) = [[completionHandler copy] autorelease];
    [panel beginSheetModalForWindow:window
                  completionHandler:^(NSModalResponse response) {
                    answer(response == NSModalResponseOK ? [panel URLs] : nil);
                  }];
}

// ---- The page's messages ----

- (void)userContentController:(WKUserContentController*)controller didReceiveScriptMessage:(WKScriptMessage*)message {
    if (!_owner) return;
    // Only strings are messages.
    if (![[message body] isKindOfClass:[NSString class]]) return;
    // Credited to the origin of the document that posted it, as WebKit knows it: not the web
    // view's address, which during a navigation may already name the next page, nor anything
    // the message claims. A subframe's message is its own origin's (and gets no answer, which
    // would run in the main frame); an opaque origin's is "null", which the core drops.
    WKFrameInfo* frame = [message frameInfo];
    zenak::platform::ScriptMessage received{
        _owner->label(), std_string(static_cast<NSString*>([message body])), serialized_origin([frame securityOrigin]),
        [frame isMainFrame] ? zenak::PostingFrame::main_frame : zenak::PostingFrame::subframe};
    if (_owner->settings().on_message) _owner->settings().on_message(std::move(received));
}

@end
