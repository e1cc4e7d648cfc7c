// The check's stand-in for the Apple SDK (port/macos/apple_sdk.h includes it when
// ZENAK_MACOS_SYNTAX_CHECK is defined; a Mac build never sees it).
//
// The macOS sources are compiled on Linux in syntax-only mode against GNUstep's Foundation and
// AppKit, which share the classic AppKit API (NSApplication, NSWindow, NSView, NSMenu, NSEvent,
// NSScreen, NSPasteboard, NSOpenPanel ...), plus the declarations below for what GNUstep lacks:
// WebKit's WKWebView API, User Notifications, OSAKit, Launch Services, Security's trust
// evaluation, Grand Central Dispatch, Network's path monitor, Apple events, and the newer AppKit and Foundation names
// (activation policy, style masks and modifier flags by their current names, the About panel's options, file URLs on
// the pasteboard). Each is written from Apple's documentation, as small as the sources need.
//
// What the check proves: the sources are well-formed Objective-C++ and C++20; every class,
// method, function and constant they use is declared (here or by GNUstep); arguments and
// results have the declared types, blocks the declared signatures, and every protocol method
// implemented matches its declaration. For the classic AppKit API, GNUstep's declarations are
// independent of ours, so a wrong selector, a wrong argument type or a misspelt name there
// fails the check (warnings are errors).
//
// What it cannot prove: that these declarations are Apple's real ones (a mistake copied into
// both this file and a source passes), availability on a given macOS version, where GNUstep's
// classic API differs from Apple's, and any behaviour at all: no code runs. That is what the
// README's "First run on a Mac" list is for.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

// ---- libc and the kernel (mach-o/dyld.h, stdio.h, fcntl.h) ----
int _NSGetExecutablePath(char* buffer, uint32_t* size);
// As the flags argument of renamex_np this makes the call exchange two existing paths in one
// atomic step, so neither name is absent at any moment. If either path is missing the call fails;
// it does not fall back to a plain rename.
#define RENAME_SWAP 0x00000002
int renamex_np(const char* from, const char* to, unsigned int flags);
// An fcntl command, set per descriptor: a write to a pipe whose reader has gone then returns EPIPE
// instead of raising SIGPIPE, which by default ends the process.
#define F_SETNOSIGPIPE 73
// The setsockopt counterpart of F_SETNOSIGPIPE, for sockets. It belongs to the one socket it is
// set on, so each new socket needs it again.
#define SO_NOSIGPIPE 0x1022

// ---- libproc.h, sys/proc_info.h (only the members the sources read) ----
#define MAXCOMLEN 16
// A flavor for proc_pidinfo, which then fills the buffer with an array of proc_fdinfo.
#define PROC_PIDLISTFDS 1
// A flavor for proc_pidfdinfo, not proc_pidinfo; the buffer is then one vnode_fdinfowithpath.
// Flavors are plain ints and buffers are void*, so the compiler cannot notice a flavor paired with
// the wrong function or struct.
#define PROC_PIDFDVNODEPATHINFO 2
#define PROX_FDTYPE_VNODE 1
// One element of the descriptor list. proc_pidinfo reports bytes, so the element count is the
// result divided by this size: 80 bytes at 8 bytes each are 10 descriptors. Test proc_fdtype for
// PROX_FDTYPE_VNODE before asking for a path, since sockets and pipes have none.
struct proc_fdinfo {
    int32_t proc_fd;
    uint32_t proc_fdtype;
};
// The real struct holds more than the path, so its size differs from the 1024 bytes seen here.
// Sources must pass sizeof of the struct and never a number worked out from this declaration.
struct vnode_info_path {
    char vip_path[1024];
};
// The path is reached through two levels, as info.pvip.vip_path.
struct vnode_fdinfowithpath {
    struct vnode_info_path pvip;
};
// The size goes in as bytes but the result is a number of process ids, unlike proc_pidinfo, whose
// result is bytes. For example, a buffer of 256 ints is passed as 1024, and a result of 200 means
// 200 ids, not 50.
int proc_listallpids(void* buffer, int buffersize);
// Returns the bytes written, with zero or less meaning failure, which is ordinary when the process
// has exited or belongs to another user. A result equal to buffersize may mean the list was cut
// short.
int proc_pidinfo(int pid, int flavor, uint64_t arg, void* buffer, int buffersize);
// The descriptor number comes from an earlier listing, and the other process may have closed or
// reused it since, so a failure here should skip one entry and not end the scan.
int proc_pidfdinfo(int pid, int fd, int flavor, void* buffer, int buffersize);
int proc_name(int pid, void* buffer, uint32_t buffersize);

// ---- malloc/malloc.h ----
typedef struct _malloc_zone_t malloc_zone_t;
// A null zone stands for every zone, and a goal of 0 asks for as much as can be given back. The
// result is the number of bytes released.
size_t malloc_zone_pressure_relief(malloc_zone_t* zone, size_t goal);

// ---- Core Foundation ----
typedef unsigned char UInt8;
// Signed, unlike size_t, so a length taken from a C++ container changes signedness when passed as
// a CFIndex and may need a cast.
typedef signed long CFIndex;
typedef unsigned int CFStringEncoding;
// Each reference type points to its own incomplete struct. Passing a CFDataRef where a CFStringRef
// is wanted is therefore an error, while all of them still convert to CFTypeRef without a cast.
typedef const struct __CFAllocator* CFAllocatorRef;
typedef const struct __CFString* CFStringRef;
typedef const struct __CFArray* CFArrayRef;
typedef const struct __CFData* CFDataRef;
// The struct is not const here, unlike the string, array and data types. Functions take a
// CFErrorRef* and store an error there that the caller must release; a null pointer asks for no
// error.
typedef struct __CFError* CFErrorRef;
typedef const void* CFTypeRef;
extern const CFAllocatorRef kCFAllocatorDefault;
#define kCFStringEncodingUTF8 ((CFStringEncoding)0x08000100)
// The length counts bytes, not characters: "é" in UTF-8 is 2. The result is null when the bytes
// are not valid in the given encoding, and otherwise belongs to the caller, who ends it with
// CFRelease.
CFStringRef CFStringCreateWithBytes(CFAllocatorRef allocator, const UInt8* bytes, CFIndex length,
                                    CFStringEncoding encoding, unsigned char is_external_representation);
CFIndex CFArrayGetCount(CFArrayRef array);
// Balances one Create or Copy call. Core Foundation does not accept null here, so the result of a
// call that can fail must be tested before it is released.
void CFRelease(CFTypeRef object);

// ---- Launch Services ----
CFArrayRef LSCopyApplicationURLsForBundleIdentifier(CFStringRef identifier, CFErrorRef* error);

// ---- Security ----
typedef int32_t OSStatus;
typedef struct __SecTrust* SecTrustRef;
typedef struct __SecCertificate* SecCertificateRef;
// Functions returning OSStatus report success as zero, whereas SecTrustEvaluateWithError returns
// true for success, so the two kinds of result are tested in opposite ways.
enum { errSecSuccess = 0 };
// Expects one certificate in DER form; PEM text must be decoded first. Returns null when the data
// cannot be read as a certificate, and otherwise a reference the caller releases.
SecCertificateRef SecCertificateCreateWithData(CFAllocatorRef allocator, CFDataRef data);
// Once anchors are set, the system's own roots are no longer consulted for this trust object,
// unless SecTrustSetAnchorCertificatesOnly is then called with false.
OSStatus SecTrustSetAnchorCertificates(SecTrustRef trust, CFArrayRef anchors);
OSStatus SecTrustSetAnchorCertificatesOnly(SecTrustRef trust, unsigned char only);
// Anchors and other settings must be in place before this call, which judges the trust object as
// it stands. On false, a non-null error argument receives a reference the caller releases.
bool SecTrustEvaluateWithError(SecTrustRef trust, CFErrorRef* error);

// ---- Grand Central Dispatch ----
typedef struct dispatch_queue_s* dispatch_queue_t;
typedef struct dispatch_source_s* dispatch_source_t;
typedef struct dispatch_semaphore_s* dispatch_semaphore_t;
typedef const struct dispatch_source_type_s* dispatch_source_type_t;
typedef uint64_t dispatch_time_t;
// With void* here any object pointer converts to it, so the check cannot catch a pointer of the
// wrong kind.
typedef void* dispatch_object_t;
#define DISPATCH_TIME_NOW (0ull)
// All bits set, the largest dispatch_time_t, while DISPATCH_TIME_NOW is zero. A wait given this
// value has no timeout.
#define DISPATCH_TIME_FOREVER (~0ull)
// Nanoseconds in a millisecond: a delay of 250 ms is 250 * NSEC_PER_MSEC = 250,000,000. The
// constant is unsigned, but dispatch_time takes a signed delta, so a signed count is turned
// unsigned in the product and back again in the call.
#define NSEC_PER_MSEC 1000000ull
// The struct is never completed here, so only its address can be used, which is what the macro
// below takes.
extern const struct dispatch_source_type_s _dispatch_source_type_signal;
#define DISPATCH_SOURCE_TYPE_SIGNAL (&_dispatch_source_type_signal)
extern struct dispatch_queue_s _dispatch_main_q;
// Hands out the address of a global object, so the caller owns nothing and has nothing to release.
static inline dispatch_queue_t dispatch_get_main_queue(void) { return &_dispatch_main_q; }
dispatch_time_t dispatch_time(dispatch_time_t when, int64_t delta);
// For a signal source the handle is the signal number and the mask is 0. The signal's default
// action still applies, so the process must also ignore the signal, or it may end before the
// handler runs.
dispatch_source_t dispatch_source_create(dispatch_source_type_t type, uintptr_t handle, uintptr_t mask,
                                         dispatch_queue_t queue);
// A new source starts suspended. Set its event handler first and then call this once; without it
// no event is ever delivered.
void dispatch_resume(dispatch_source_t object);
// Stops further handler calls but does not interrupt one already running, so state the handler
// uses must outlive that last run.
void dispatch_source_cancel(dispatch_source_t source);
void dispatch_release(void* object);
// The value is the number of waits that pass without a signal; 0 makes the first wait block until
// another thread signals.
dispatch_semaphore_t dispatch_semaphore_create(intptr_t value);
intptr_t dispatch_semaphore_signal(dispatch_semaphore_t semaphore);
// Returns zero when a signal was taken and nonzero when the timeout passed, so a plain truth test
// on the result means "timed out".
intptr_t dispatch_semaphore_wait(dispatch_semaphore_t semaphore, dispatch_time_t timeout);
// ---- Network (Network/Network.h; OS objects, plain pointers here) ----
typedef struct nw_path_monitor* nw_path_monitor_t;
typedef struct nw_path* nw_path_t;
typedef enum {
    nw_path_status_invalid = 0,
    nw_path_status_satisfied = 1,
    nw_path_status_unsatisfied = 2,
    nw_path_status_satisfiable = 3,
} nw_path_status_t;
// The order is create, set the update handler and the queue, then start. Cancel ends the updates,
// and nw_release drops the reference obtained here.
nw_path_monitor_t nw_path_monitor_create(void);
void nw_path_monitor_set_queue(nw_path_monitor_t monitor, dispatch_queue_t queue);
void nw_path_monitor_start(nw_path_monitor_t monitor);
void nw_path_monitor_cancel(nw_path_monitor_t monitor);
nw_path_status_t nw_path_get_status(nw_path_t path);
void nw_release(void* object);

// ---- Apple events (CoreServices, AE/AppleEvents.h) ----
typedef uint32_t AEEventClass;
typedef uint32_t AEEventID;
enum {
    // Four ASCII characters packed with the first in the highest byte: 0x61, 0x65, 0x76, 0x74 are
    // a, e, v, t. This is the class and the next constant the event ID; both parameters are
    // uint32_t, so swapping them would compile.
    kCoreEventClass = 0x61657674,     // 'aevt'
    kAEQuitApplication = 0x71756974,  // 'quit'
};

#if defined(__BLOCKS__)
// Block types exist only when the compiler has blocks enabled, so a source built without them can
// still include the declarations above.
typedef void (^nw_path_monitor_update_handler_t)(nw_path_t path);
void nw_path_monitor_set_update_handler(nw_path_monitor_t monitor, nw_path_monitor_update_handler_t handler);
typedef void (^dispatch_block_t)(void);
// Returns before the block has run. The block is copied, but raw pointers and C++ references it
// captures are not kept alive by that copy.
void dispatch_async(dispatch_queue_t queue, dispatch_block_t block);
void dispatch_after(dispatch_time_t when, dispatch_queue_t queue, dispatch_block_t block);
void dispatch_source_set_event_handler(dispatch_source_t source, dispatch_block_t handler);
#endif

#ifdef __cplusplus
}
#endif

#ifdef __OBJC__
#import <AppKit/AppKit.h>
#import <Foundation/Foundation.h>

// ---- AppKit and Foundation names newer than GNUstep's ----
#define NSEventTypeApplicationDefined NSApplicationDefined
// Separate bits, to be tested with & and not ==, since an event can carry others too. Shift with
// Command is 0x20000 | 0x100000 = 0x120000.
typedef NS_OPTIONS(NSUInteger, NSEventModifierFlags) {
    NSEventModifierFlagShift = 1 << 17,
    NSEventModifierFlagControl = 1 << 18,
    NSEventModifierFlagOption = 1 << 19,
    NSEventModifierFlagCommand = 1 << 20,
};
#define NSBitmapFormatAlphaNonpremultiplied NSAlphaNonpremultipliedBitmapFormat
// A plain alias of NSString*, so any string is accepted as a key and a misused one goes unnoticed.
// The same holds for the pasteboard aliases below.
typedef NSString* NSAboutPanelOptionKey;
extern NSAboutPanelOptionKey const NSAboutPanelOptionApplicationName;
extern NSAboutPanelOptionKey const NSAboutPanelOptionApplicationVersion;
typedef NSString* NSPasteboardType;
extern NSPasteboardType const NSPasteboardTypeFileURL;
typedef NSString* NSPasteboardReadingOptionKey;
extern NSPasteboardReadingOptionKey const NSPasteboardURLReadingFileURLsOnlyKey;

// A category adds declarations to a class GNUstep already defines. No implementation stands behind
// it, which is enough for checking types but not for linking or running.
@interface NSApplication (ZenakSDKGaps)
- (BOOL)setActivationPolicy:(NSApplicationActivationPolicy)activationPolicy;
- (void)setHelpMenu:(NSMenu*)helpMenu;
- (void)activate;  // macOS 14
@end

@interface NSWindow (ZenakSDKGaps)
- (void)toggleFullScreen:(id)sender;
@property(readonly, strong) NSAppearance* effectiveAppearance;  // NSAppearanceCustomization, 10.14
@end

@interface NSWorkspaceOpenConfiguration : NSObject <NSCopying>  // macOS 10.15
+ (instancetype)configuration;
@property BOOL activates;
@end

@interface NSWorkspace (ZenakSDKGaps)
- (void)openApplicationAtURL:(NSURL*)applicationURL
               configuration:(NSWorkspaceOpenConfiguration*)configuration
           completionHandler:(void (^)(NSRunningApplication* app, NSError* error))completionHandler;
@end

@interface NSAppleEventManager (ZenakSDKGaps)
+ (NSAppleEventManager*)sharedAppleEventManager;
- (void)setEventHandler:(id)handler
            andSelector:(SEL)handleEventSelector
          forEventClass:(AEEventClass)eventClass
             andEventID:(AEEventID)eventID;
@end

@interface NSPasteboard (ZenakSDKGaps)
- (NSArray*)readObjectsForClasses:(NSArray<Class>*)classArray
                          options:(NSDictionary<NSPasteboardReadingOptionKey, id>*)options;
@end

@interface NSHTTPURLResponse (ZenakSDKGaps)
- (instancetype)initWithURL:(NSURL*)url
                 statusCode:(NSInteger)statusCode
                HTTPVersion:(NSString*)HTTPVersion
               headerFields:(NSDictionary<NSString*, NSString*>*)headerFields;
@end

@interface NSURLProtectionSpace (ZenakSDKGaps)
@property(readonly) SecTrustRef serverTrust;
@end

@interface NSURLCredential (ZenakSDKGaps)
+ (NSURLCredential*)credentialForTrust:(SecTrustRef)trust;
@end

enum { NSURLErrorClientCertificateRequired = -1206 };

// The completion handler takes this together with a credential, which counts only with
// UseCredential; the other choices ignore it.
typedef NS_ENUM(NSInteger, NSURLSessionAuthChallengeDisposition) {
    NSURLSessionAuthChallengeUseCredential = 0,
    NSURLSessionAuthChallengePerformDefaultHandling = 1,
    NSURLSessionAuthChallengeCancelAuthenticationChallenge = 2,
    NSURLSessionAuthChallengeRejectProtectionSpace = 3,
};

// ---- WebKit ----
@class WKWebView;
// Stays a forward declaration: sources can pass and compare navigation pointers, but cannot send
// them messages.
@class WKNavigation;
@class WKDownload;

// Values run from 0, so Cancel is 0, Allow 1 and Download 2. WKNavigationResponsePolicy has the
// same layout but is a separate type, and each decision handler takes its own.
typedef NS_ENUM(NSInteger, WKNavigationActionPolicy) {
    WKNavigationActionPolicyCancel,
    WKNavigationActionPolicyAllow,
    WKNavigationActionPolicyDownload,
};
typedef NS_ENUM(NSInteger, WKNavigationResponsePolicy) {
    WKNavigationResponsePolicyCancel,
    WKNavigationResponsePolicyAllow,
    WKNavigationResponsePolicyDownload,
};
typedef NS_ENUM(NSInteger, WKUserScriptInjectionTime) {
    WKUserScriptInjectionTimeAtDocumentStart,
    WKUserScriptInjectionTimeAtDocumentEnd,
};
// All sets every bit, so it is not the same as Audio | Video, which is 3.
typedef NS_OPTIONS(NSUInteger, WKAudiovisualMediaTypes) {
    WKAudiovisualMediaTypeNone = 0,
    WKAudiovisualMediaTypeAudio = 1 << 0,
    WKAudiovisualMediaTypeVideo = 1 << 1,
    WKAudiovisualMediaTypeAll = NSUIntegerMax,
};
typedef NS_ENUM(NSInteger, WKMediaCaptureType) {
    WKMediaCaptureTypeCamera,
    WKMediaCaptureTypeMicrophone,
    WKMediaCaptureTypeCameraAndMicrophone,
};
// Zero is Prompt, so a decision left at zero asks the user and does not refuse.
typedef NS_ENUM(NSInteger, WKPermissionDecision) {
    WKPermissionDecisionPrompt,
    WKPermissionDecisionGrant,
    WKPermissionDecisionDeny,
};

@interface WKSecurityOrigin : NSObject
@property(nonatomic, readonly, copy) NSString* protocol;
@property(nonatomic, readonly, copy) NSString* host;
@property(nonatomic, readonly) NSInteger port;
@end

@interface WKFrameInfo : NSObject <NSCopying>
@property(nonatomic, readonly, getter=isMainFrame) BOOL mainFrame;
@property(nonatomic, readonly, copy) NSURLRequest* request;
@property(nonatomic, readonly) WKSecurityOrigin* securityOrigin;
@end

@interface WKNavigationAction : NSObject
@property(nonatomic, readonly, copy) WKFrameInfo* sourceFrame;
// Nil when the navigation is meant for a new window, so code that asks whether the target is the
// main frame must handle nil first: a message to nil answers NO.
@property(nonatomic, readonly, copy) WKFrameInfo* targetFrame;
@property(nonatomic, readonly, copy) NSURLRequest* request;
@property(nonatomic, readonly) BOOL shouldPerformDownload;
@end

@interface WKNavigationResponse : NSObject
@property(nonatomic, readonly, getter=isForMainFrame) BOOL forMainFrame;
// Typed as the base class; only an NSHTTPURLResponse has a status code, so check the class before
// casting.
@property(nonatomic, readonly, copy) NSURLResponse* response;
@property(nonatomic, readonly) BOOL canShowMIMEType;
@end

@interface WKWindowFeatures : NSObject
@end

@interface WKOpenPanelParameters : NSObject
@property(nonatomic, readonly) BOOL allowsDirectories;
@property(nonatomic, readonly) BOOL allowsMultipleSelection;
@end

@interface WKPreferences : NSObject <NSSecureCoding>
@property(nonatomic) BOOL javaScriptCanOpenWindowsAutomatically;
@property(nonatomic) BOOL tabFocusesLinks;
@end

@interface WKWebpagePreferences : NSObject
@property(nonatomic) BOOL allowsContentJavaScript;
@end

@interface WKWebsiteDataStore : NSObject <NSSecureCoding>
+ (WKWebsiteDataStore*)defaultDataStore;
+ (WKWebsiteDataStore*)nonPersistentDataStore;
@end

@interface WKUserScript : NSObject <NSCopying>
- (instancetype)initWithSource:(NSString*)source
                 injectionTime:(WKUserScriptInjectionTime)injectionTime
              forMainFrameOnly:(BOOL)forMainFrameOnly;
@end

@class WKUserContentController;
@interface WKScriptMessage : NSObject
@property(nonatomic, readonly, copy) id body;
// Weak, so it can be nil once the view is gone; read it once into a local variable before use.
@property(nonatomic, readonly, weak) WKWebView* webView;
// Messages can come from subframes as well as the page itself, and this is what tells them apart.
@property(nonatomic, readonly, copy) WKFrameInfo* frameInfo;
@property(nonatomic, readonly, copy) NSString* name;
@end

@protocol WKScriptMessageHandler <NSObject>
@required
- (void)userContentController:(WKUserContentController*)userContentController
      didReceiveScriptMessage:(WKScriptMessage*)message;
@end

@interface WKUserContentController : NSObject <NSSecureCoding>
- (void)addUserScript:(WKUserScript*)userScript;
- (void)addScriptMessageHandler:(id<WKScriptMessageHandler>)scriptMessageHandler name:(NSString*)name;
- (void)removeScriptMessageHandlerForName:(NSString*)name;
@end

@protocol WKURLSchemeTask <NSObject>
@property(nonatomic, readonly, copy) NSURLRequest* request;
- (void)didReceiveResponse:(NSURLResponse*)response;
- (void)didReceiveData:(NSData*)data;
- (void)didFinish;
- (void)didFailWithError:(NSError*)error;
@end

@protocol WKURLSchemeHandler <NSObject>
- (void)webView:(WKWebView*)webView startURLSchemeTask:(id<WKURLSchemeTask>)urlSchemeTask;
- (void)webView:(WKWebView*)webView stopURLSchemeTask:(id<WKURLSchemeTask>)urlSchemeTask;
@end

@interface WKWebViewConfiguration : NSObject <NSSecureCoding, NSCopying>
@property(nonatomic, strong) WKWebsiteDataStore* websiteDataStore;
// The controller holds its message handlers strongly. A handler that in turn owns the web view
// forms a cycle, which lasts until the handler is removed by name.
@property(nonatomic, strong) WKUserContentController* userContentController;
@property(nonatomic, strong) WKPreferences* preferences;
@property(nonatomic, copy) WKWebpagePreferences* defaultWebpagePreferences;
@property(nonatomic) WKAudiovisualMediaTypes mediaTypesRequiringUserActionForPlayback;
- (void)setURLSchemeHandler:(id<WKURLSchemeHandler>)urlSchemeHandler forURLScheme:(NSString*)urlScheme;
@end

@protocol WKNavigationDelegate <NSObject>
@optional
- (void)webView:(WKWebView*)webView
    decidePolicyForNavigationAction:(WKNavigationAction*)navigationAction
                    decisionHandler:(void (^)(WKNavigationActionPolicy))decisionHandler;
- (void)webView:(WKWebView*)webView
    decidePolicyForNavigationResponse:(WKNavigationResponse*)navigationResponse
                      decisionHandler:(void (^)(WKNavigationResponsePolicy))decisionHandler;
- (void)webView:(WKWebView*)webView didCommitNavigation:(WKNavigation*)navigation;
- (void)webView:(WKWebView*)webView didFinishNavigation:(WKNavigation*)navigation;
- (void)webView:(WKWebView*)webView didFailProvisionalNavigation:(WKNavigation*)navigation withError:(NSError*)error;
- (void)webView:(WKWebView*)webView didFailNavigation:(WKNavigation*)navigation withError:(NSError*)error;
- (void)webView:(WKWebView*)webView
    didReceiveAuthenticationChallenge:(NSURLAuthenticationChallenge*)challenge
                    completionHandler:(void (^)(NSURLSessionAuthChallengeDisposition disposition,
                                                NSURLCredential* credential))completionHandler;
- (void)webViewWebContentProcessDidTerminate:(WKWebView*)webView;
- (void)webView:(WKWebView*)webView
     navigationAction:(WKNavigationAction*)navigationAction
    didBecomeDownload:(WKDownload*)download;
- (void)webView:(WKWebView*)webView
    navigationResponse:(WKNavigationResponse*)navigationResponse
     didBecomeDownload:(WKDownload*)download;
@end

@protocol WKUIDelegate <NSObject>
@optional
- (WKWebView*)webView:(WKWebView*)webView
    createWebViewWithConfiguration:(WKWebViewConfiguration*)configuration
               forNavigationAction:(WKNavigationAction*)navigationAction
                    windowFeatures:(WKWindowFeatures*)windowFeatures;
- (void)webView:(WKWebView*)webView
    runJavaScriptAlertPanelWithMessage:(NSString*)message
                      initiatedByFrame:(WKFrameInfo*)frame
                     completionHandler:(void (^)(void))completionHandler;
- (void)webView:(WKWebView*)webView
    runJavaScriptConfirmPanelWithMessage:(NSString*)message
                        initiatedByFrame:(WKFrameInfo*)frame
                       completionHandler:(void (^)(BOOL result))completionHandler;
- (void)webView:(WKWebView*)webView
    runJavaScriptTextInputPanelWithPrompt:(NSString*)prompt
                              defaultText:(NSString*)defaultText
                         initiatedByFrame:(WKFrameInfo*)frame
                        completionHandler:(void (^)(NSString* result))completionHandler;
- (void)webView:(WKWebView*)webView
    runOpenPanelWithParameters:(WKOpenPanelParameters*)parameters
              initiatedByFrame:(WKFrameInfo*)frame
             completionHandler:(void (^)(NSArray<NSURL*>* URLs))completionHandler;
- (void)webView:(WKWebView*)webView
    requestMediaCapturePermissionForOrigin:(WKSecurityOrigin*)origin
                          initiatedByFrame:(WKFrameInfo*)frame
                                      type:(WKMediaCaptureType)type
                           decisionHandler:(void (^)(WKPermissionDecision decision))decisionHandler;
@end

@protocol WKDownloadDelegate <NSObject>
@required
- (void)download:(WKDownload*)download
    decideDestinationUsingResponse:(NSURLResponse*)response
                 suggestedFilename:(NSString*)suggestedFilename
                 completionHandler:(void (^)(NSURL* destination))completionHandler;
@end

@interface WKDownload : NSObject <NSProgressReporting>
@property(nonatomic, weak) id<WKDownloadDelegate> delegate;
- (void)cancel:(void (^)(NSData* resumeData))completionHandler;
@end

@interface WKWebView : NSView
+ (BOOL)handlesURLScheme:(NSString*)urlScheme;
- (instancetype)initWithFrame:(NSRect)frame configuration:(WKWebViewConfiguration*)configuration;
// The view copies its configuration when created, and this returns a copy too, so scheme handlers
// and the data store must be set before initWithFrame. The user content controller stays shared,
// so scripts can still be added through it.
@property(nonatomic, readonly, copy) WKWebViewConfiguration* configuration;
// Weak, as is UIDelegate: the owner of the view must keep the delegate alive, or callbacks
// silently stop.
@property(nonatomic, weak) id<WKNavigationDelegate> navigationDelegate;
@property(nonatomic, weak) id<WKUIDelegate> UIDelegate;
@property(nonatomic, readonly, copy) NSURL* URL;
@property(nonatomic) BOOL allowsBackForwardNavigationGestures;
@property(nonatomic) BOOL allowsLinkPreview;
@property(nonatomic, getter=isInspectable) BOOL inspectable;
- (WKNavigation*)loadRequest:(NSURLRequest*)request;
- (WKNavigation*)reload;
- (WKNavigation*)goBack;
- (WKNavigation*)goForward;
- (void)evaluateJavaScript:(NSString*)javaScriptString
         completionHandler:(void (^)(id result, NSError* error))completionHandler;
@end

// ---- User Notifications ----
typedef NS_OPTIONS(NSUInteger, UNAuthorizationOptions) {
    // Options combine by bits: Sound | Alert is 2 | 4 = 6.
    UNAuthorizationOptionBadge = 1 << 0,
    UNAuthorizationOptionSound = 1 << 1,
    UNAuthorizationOptionAlert = 1 << 2,
};

@interface UNNotificationSound : NSObject <NSCopying, NSSecureCoding>
@property(class, nonatomic, readonly, copy) UNNotificationSound* defaultSound;
+ (instancetype)soundNamed:(NSString*)name;
@end

@interface UNNotificationContent : NSObject <NSCopying, NSMutableCopying, NSSecureCoding>
@end

@interface UNMutableNotificationContent : UNNotificationContent
@property(nonatomic, copy) NSString* title;
@property(nonatomic, copy) NSString* body;
// Left nil, the notification arrives without a sound.
@property(nonatomic, copy) UNNotificationSound* sound;
@end

@interface UNNotificationTrigger : NSObject <NSCopying, NSSecureCoding>
@end

@interface UNNotificationRequest : NSObject <NSCopying, NSSecureCoding>
+ (instancetype)requestWithIdentifier:(NSString*)identifier
                              content:(UNNotificationContent*)content
                              trigger:(UNNotificationTrigger*)trigger;
@end

@interface UNNotificationResponse : NSObject <NSCopying, NSSecureCoding>
@end

@class UNUserNotificationCenter;
@protocol UNUserNotificationCenterDelegate <NSObject>
@optional
- (void)userNotificationCenter:(UNUserNotificationCenter*)center
    didReceiveNotificationResponse:(UNNotificationResponse*)response
             withCompletionHandler:(void (^)(void))completionHandler;
@end

@interface UNUserNotificationCenter : NSObject
+ (UNUserNotificationCenter*)currentNotificationCenter;
// Weak, so something else must own the delegate for as long as responses are expected.
@property(nonatomic, weak) id<UNUserNotificationCenterDelegate> delegate;
- (void)requestAuthorizationWithOptions:(UNAuthorizationOptions)options
                      completionHandler:(void (^)(BOOL granted, NSError* error))completionHandler;
- (void)addNotificationRequest:(UNNotificationRequest*)request
         withCompletionHandler:(void (^)(NSError* error))completionHandler;
@end

// ---- OSAKit ----
typedef NS_OPTIONS(NSUInteger, OSAStorageOptions) {
    OSANull = 0x00000000,
};
// Keys into the errorInfo dictionary that compileAndReturnError and executeAndReturnError fill on
// failure. Read them only after a call has reported failure.
extern NSString* const OSAScriptErrorMessageKey;
extern NSString* const OSAScriptErrorNumberKey;

@interface OSALanguage : NSObject
+ (OSALanguage*)languageForName:(NSString*)name;
@end

@interface OSALanguageInstance : NSObject
+ (instancetype)languageInstanceWithLanguage:(OSALanguage*)language;
@end

@interface OSAScript : NSObject <NSCopying>
- (instancetype)initWithSource:(NSString*)source
                       fromURL:(NSURL*)url
              languageInstance:(OSALanguageInstance*)instance
           usingStorageOptions:(OSAStorageOptions)storageOptions;
- (BOOL)compileAndReturnError:(NSDictionary<NSString*, id>**)errorInfo;
- (NSAppleEventDescriptor*)executeAndReturnError:(NSDictionary<NSString*, id>**)errorInfo;
@end
#endif
