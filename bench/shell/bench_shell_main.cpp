// The bench build of the shell: the product's assembly, plus the `bench` command group, which
// the page may call wherever the product lets it call the notification commands. Everything
// else (platform, bridge, routing, grants for every other name) is the product's own.
#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/application.h"
#include "bench_group.h"
#include "platform/backend.h"

namespace {

class BenchAccess final : public zenak::AccessPolicy {
public:
    explicit BenchAccess(std::shared_ptr<const zenak::AccessPolicy> product)
        : m_product(std::move(product)), m_bench(zenak::bench::bench_command_names()) {}

    bool allows(std::string_view command, std::string_view window_label, std::string_view webview_label,
                const zenak::CallOrigin& origin) const override {
        if (std::find(m_bench.begin(), m_bench.end(), command) != m_bench.end()) {
            // Same origins and windows as a granted product command.
            return m_product->allows("plugin:notification|notify", window_label, webview_label, origin);
        }
        return m_product->allows(command, window_label, webview_label, origin);
    }

    bool has_app_command_permissions() const override { return m_product->has_app_command_permissions(); }

private:
    std::shared_ptr<const zenak::AccessPolicy> m_product;
    std::vector<std::string> m_bench;
};

}  // namespace

int main() {
    zenak::ApplicationExtras extras;
    extras.groups.push_back(zenak::bench::make_bench_group());
    extras.wrap_access =
        [](std::shared_ptr<const zenak::AccessPolicy> product) -> std::shared_ptr<const zenak::AccessPolicy> {
        return std::make_shared<BenchAccess>(std::move(product));
    };
    return zenak::run_application(&zenak::platform::create_platform, &zenak::make_config_context, std::move(extras));
}
