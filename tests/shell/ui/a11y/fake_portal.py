"""A stand-in for the desktop's settings portal (xdg-desktop-portal is not
installed on the test machines): answers org.freedesktop.appearance
color-scheme with 1, "prefer dark", on the session bus."""
from gi.repository import Gio, GLib

XML = """
<node>
  <interface name="org.freedesktop.portal.Settings">
    <method name="Read">
      <arg type="s" name="namespace" direction="in"/>
      <arg type="s" name="key" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>
  </interface>
</node>
"""
node = Gio.DBusNodeInfo.new_for_xml(XML)


def handle(conn, sender, path, iface, method, params, invocation):
    namespace, key = params.unpack()
    if method == "Read" and namespace == "org.freedesktop.appearance" and key == "color-scheme":
        # Read wraps the value in one more variant, as the real portal does.
        invocation.return_value(GLib.Variant("(v)", (GLib.Variant("v", GLib.Variant("u", 1)),)))
    else:
        invocation.return_dbus_error("org.freedesktop.portal.Error.NotFound", "no such setting")


def acquired(conn, name):
    conn.register_object("/org/freedesktop/portal/desktop", node.interfaces[0], handle, None, None)


Gio.bus_own_name(Gio.BusType.SESSION, "org.freedesktop.portal.Desktop",
                 Gio.BusNameOwnerFlags.NONE, acquired, None, None)
GLib.MainLoop().run()
