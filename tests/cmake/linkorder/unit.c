/* Gives the link one external C function, which returns 0. */
int kfabro_link_order_unit(void)
{
    return 0;
}
