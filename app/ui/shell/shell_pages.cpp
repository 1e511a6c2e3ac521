namespace dm { void registerShellPages() {} }  // the shell engineer replaces this file
