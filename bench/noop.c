/* A static C program that does nothing: the floor of any process, against
 * which bench/run measures a run of the tool. */
int main(void) { return 0; }
