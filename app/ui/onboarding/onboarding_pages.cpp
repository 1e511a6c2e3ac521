namespace dm { void registerOnboardingPages() {} }  // the onboarding engineer replaces this file
