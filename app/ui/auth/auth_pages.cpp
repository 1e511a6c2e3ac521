namespace dm { void registerAuthPages() {} }  // the auth engineer replaces this file
