"""The helpers the end-to-end tests share, kept apart from the test files:
the program under test and the ways it is started (program, launchers),
the caller's end of it (callers, telnet_client), reading what it shows
(screens, events), playing by the rules (rules, player), and what a BBS
sets up before it starts the door (dropfiles, node_accounts)."""
