namespace ravlo::test {}
