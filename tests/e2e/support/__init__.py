"""The helpers the end-to-end tests share, kept apart from the test files,
which never import one another: the program under test and the ways it is
started (program, launchers), the caller's end of it (callers,
telnet_client), reading what it shows (screens, events, title), playing by
the rules (rules, player), the session's deadlines and a faked clock
(deadlines), and what a BBS sets up before it starts the door (dropfiles,
node_accounts)."""
