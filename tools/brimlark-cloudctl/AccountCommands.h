#pragma once
// brimlark-cloudctl signin [--open]     starts a browser sign-in: prints the page (or opens it
//                                       in the browser), polls until it is finished, saves the session
// brimlark-cloudctl signout             deletes the stored session, then revokes it on the service
// brimlark-cloudctl dashboard [--tab TAB] [--open]
//                                       the dashboard link (the token shown as <hidden>), or opens it
// Each runs the application's own account object; its alerts are printed.

namespace brimlark::cloudctl {

// The exit status; -1 when the arguments are not this command's.
int signIn(int argc, char** argv);
int signOut(int argc, char** argv);
int dashboard(int argc, char** argv);

} // namespace brimlark::cloudctl
