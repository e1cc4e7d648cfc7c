// Stands in for the user's polkit authentication agent in the tests of the real pkexec:
//
//   polkit_agent_standin <pid> <record file>
//
// Registers with polkitd, on the system bus, as the agent of the process <pid> (pkexec asks on
// behalf of the process that started it; without a login session that is the only scope polkit
// can find an agent by). Every authentication polkitd then begins is answered as a user who
// presses Cancel: with polkit's Cancelled error, after one line "<action id>\t<message>" is
// appended to the record file. Prints "registered" on standard output once polkitd has taken
// the registration, and runs until SIGTERM or SIGINT. Exit status 2 when it cannot register.
#include <gio/gio.h>
#include <glib-unix.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

constexpr const char* k_object_path = "/com/oskelvarin/ZenakTerminal/TestAgent";

constexpr const char* k_agent_xml = R"xml(
<node>
  <interface name="org.freedesktop.PolicyKit1.AuthenticationAgent">
    <method name="BeginAuthentication">
      <arg type="s" name="action_id" direction="in"/>
      <arg type="s" name="message" direction="in"/>
      <arg type="s" name="icon_name" direction="in"/>
      <arg type="a{ss}" name="details" direction="in"/>
      <arg type="s" name="cookie" direction="in"/>
      <arg type="a(sa{sv})" name="identities" direction="in"/>
    </method>
    <method name="CancelAuthentication">
      <arg type="s" name="cookie" direction="in"/>
    </method>
  </interface>
</node>)xml";

struct Agent {
    std::string record;
};

void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                    GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    const auto* agent = static_cast<const Agent*>(data);
    if (g_strcmp0(method, "BeginAuthentication") == 0) {
        const gchar* action_id = nullptr;
        const gchar* message = nullptr;
        g_variant_get_child(parameters, 0, "&s", &action_id);
        g_variant_get_child(parameters, 1, "&s", &message);
        std::ofstream(agent->record, std::ios::app) << action_id << '\t' << message << '\n';
        // What polkitd takes for a dismissed prompt; pkexec then reports "Request dismissed".
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.PolicyKit1.Error.Cancelled",
                                                   "The user cancelled the authentication");
        return;
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

// The process's start time in clock ticks since boot (field 22 of /proc/<pid>/stat): polkit
// tells processes apart by pid and start time.
guint64 start_time_of(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The command name, field 2, may hold spaces and parentheses: count from the last ')'.
    auto end_of_name = stat.rfind(')');
    if (end_of_name == std::string::npos) return 0;
    std::istringstream fields(stat.substr(end_of_name + 2));
    std::string field;
    for (int index = 3; fields >> field; ++index) {
        if (index == 22) return std::strtoull(field.c_str(), nullptr, 10);
    }
    return 0;
}

gboolean quit(gpointer loop) {
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: polkit_agent_standin <pid> <record file>\n");
        return 2;
    }
    const int pid = std::atoi(argv[1]);
    const guint64 start_time = start_time_of(pid);
    if (pid <= 0 || start_time == 0) {
        std::fprintf(stderr, "polkit_agent_standin: no process %s\n", argv[1]);
        return 2;
    }
    Agent agent{argv[2]};

    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
    if (!bus) {
        std::fprintf(stderr, "polkit_agent_standin: system bus: %s\n", error->message);
        return 2;
    }
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(k_agent_xml, nullptr);
    const GDBusInterfaceVTable vtable{on_method_call, nullptr, nullptr, {}};
    if (g_dbus_connection_register_object(bus, k_object_path, node->interfaces[0], &vtable, &agent, nullptr, &error) ==
        0) {
        std::fprintf(stderr, "polkit_agent_standin: %s\n", error->message);
        return 2;
    }

    GVariantBuilder details;
    g_variant_builder_init(&details, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&details, "{sv}", "pid", g_variant_new_uint32(static_cast<guint32>(pid)));
    g_variant_builder_add(&details, "{sv}", "start-time", g_variant_new_uint64(start_time));
    GVariant* reply =
        g_dbus_connection_call_sync(bus, "org.freedesktop.PolicyKit1", "/org/freedesktop/PolicyKit1/Authority",
                                    "org.freedesktop.PolicyKit1.Authority", "RegisterAuthenticationAgent",
                                    g_variant_new("((sa{sv})ss)", "unix-process", &details, "C", k_object_path),
                                    nullptr, G_DBUS_CALL_FLAGS_NONE, 30000, nullptr, &error);
    if (!reply) {
        std::fprintf(stderr, "polkit_agent_standin: RegisterAuthenticationAgent: %s\n", error->message);
        return 2;
    }
    g_variant_unref(reply);
    std::printf("registered\n");
    std::fflush(stdout);

    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    g_unix_signal_add(SIGTERM, quit, loop);
    g_unix_signal_add(SIGINT, quit, loop);
    g_main_loop_run(loop);
    g_main_loop_unref(loop);
    g_dbus_node_info_unref(node);
    g_object_unref(bus);
    return 0;
}
