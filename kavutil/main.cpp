// KAVUTIL: start-up is filled in by the menu module.
int main() { return 0; }
